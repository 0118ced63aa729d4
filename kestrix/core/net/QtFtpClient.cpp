#include "QtFtpClient.h"

#include "ProtocolText.h"
#include "SocketErrors.h"

#include <QMetaObject>

namespace {

// Bytes queued on the data socket ahead of what the kernel has taken.
constexpr qint64 DataQueueBytes = 256 * 1024;
constexpr qint64 DataChunkBytes = 64 * 1024;

QByteArray field(const QString &text)
{
    return text.toUtf8();
}

} // namespace

QtFtpClient::QtFtpClient(QObject *parent)
    : FtpClient(parent)
{
    m_quitTimer.setSingleShot(true);
    connect(&m_quitTimer, &QTimer::timeout, this, &QtFtpClient::closeConnection);
}

QtFtpClient::~QtFtpClient()
{
    if (m_data)
        m_data->abort();
    if (m_control)
        m_control->abort();
}

QList<HostScheme> QtFtpClient::schemes()
{
    return HostSchemes::ftp();
}

template<typename Notice>
void QtFtpClient::post(Notice notice)
{
    // Every notice reaches the program on a later event-loop pass, never
    // inside the call or socket callback that caused it, and in order.
    QMetaObject::invokeMethod(this, notice, Qt::QueuedConnection);
}

QString QtFtpClient::connectionStateText() const
{
    return connectionStateName(m_connectionState);
}

void QtFtpClient::setConnectionState(ConnectionState state)
{
    if (m_connectionState == state)
        return;
    m_connectionState = state;
    post([this] { emit stateChanged(); });
}

void QtFtpClient::setProtocolState(ProtocolState state)
{
    if (m_protocolState == state)
        return;
    m_protocolState = state;
    post([this, state] { emit protocolStateChanged(int(state)); });
}

void QtFtpClient::notifyError(int number, const QString &description)
{
    const QString text = ProtocolText::redacted(description, m_password);
    post([this, number, text] { emit error(number, text); });
}

CallResult QtFtpClient::connectToHost(const QString &host)
{
    if (m_connectionState != ConnectionState::Disconnected)
        return CallResult::failure(ComponentError::WrongState, QStringLiteral("A connection is already open"));
    const HostSpec spec = HostSpec::parse(host, HostSchemes::FtpPort, schemes());
    if (!spec.isValid())
        return CallResult::failure(ComponentError::InvalidArgument, spec.errorString());
    if (spec.tls() != TlsMode::None && !QSslSocket::supportsSsl())
        return CallResult::failure(ComponentError::Tls, QStringLiteral("TLS is not available"));

    m_control.reset(new QSslSocket(this));
    QSslSocket *socket = m_control.get();
    // FTP stays on TLS 1.2: with TLS 1.3 the server's session tickets can
    // reach the data connection after the client has closed it, the kernel
    // answers them with a reset, and servers (vsftpd 3.0.3 among them) lose
    // the end of the upload ("426 Failure reading network stream").
    socket->setSslConfiguration(m_tlsPolicy.clientConfiguration(QSsl::TlsV1_2));
    connect(socket, &QAbstractSocket::stateChanged, this, &QtFtpClient::onControlStateChanged);
    connect(socket, &QIODevice::readyRead, this, &QtFtpClient::onControlReadyRead);
    connect(socket, &QSslSocket::encrypted, this, &QtFtpClient::onControlEncrypted);
    connect(socket, &QAbstractSocket::errorOccurred, this, &QtFtpClient::onControlError);
    connect(socket, &QAbstractSocket::disconnected, this, &QtFtpClient::onControlDisconnected);
    connect(socket, &QSslSocket::sslErrors, this,
            [this](const QList<QSslError> &errors) { m_pendingTlsError = TlsPolicy::describe(errors); });

    m_host = spec.host();
    m_tls = spec.tls();
    m_pendingTlsError.clear();
    m_password.clear();
    m_reader.clear();
    m_assembler.clear();
    m_step = Step::Greeting;
    setBusy(false);
    setConnectionState(ConnectionState::Resolving);
    if (m_tls == TlsMode::Implicit)
        socket->connectToHostEncrypted(spec.host(), spec.port());
    else
        socket->connectToHost(spec.host(), spec.port());
    return CallResult::success();
}

CallResult QtFtpClient::authenticate(const QString &user, const QString &password)
{
    if (!ProtocolText::isSafeField(user) || !ProtocolText::isSafeField(password))
        return CallResult::failure(ComponentError::InvalidArgument,
                                   QStringLiteral("User name or password contains a line break or NUL"));
    if (m_connectionState != ConnectionState::Connected || m_protocolState != ProtocolState::Authorization
        || m_step != Step::Idle)
        return CallResult::failure(ComponentError::WrongState, QStringLiteral("Not waiting for a logon"));
    m_password = password;
    setBusy(true);
    send("USER " + field(user), Step::User);
    return CallResult::success();
}

CallResult QtFtpClient::putFile(const QString &localPath, const QString &remoteName)
{
    if (remoteName.isEmpty() || !ProtocolText::isSafeField(remoteName))
        return CallResult::failure(ComponentError::InvalidArgument,
                                   QStringLiteral("Remote file name is empty or contains a line break or NUL"));
    if (m_connectionState != ConnectionState::Connected || m_protocolState != ProtocolState::Transaction
        || m_step != Step::Idle)
        return CallResult::failure(ComponentError::WrongState, QStringLiteral("Not logged on, or busy"));
    m_file.setFileName(localPath);
    if (!m_file.open(QIODevice::ReadOnly))
        return CallResult::failure(ComponentError::LocalFile,
                                   QStringLiteral("Cannot read %1: %2").arg(localPath, m_file.errorString()));
    m_remoteName = remoteName;
    m_bytesSent = 0;
    m_dataClosed = false;
    m_transferReplied = false;
    setBusy(true);
    send("TYPE I", Step::Type);
    return CallResult::success();
}

void QtFtpClient::quit()
{
    m_quitTimer.stop();
    if (m_connectionState == ConnectionState::Disconnected) {
        setProtocolState(ProtocolState::Base);
        return;
    }
    if (m_step == Step::Quit)
        return;
    dropTransfer();
    const bool canSayGoodbye = m_control && m_control->state() == QAbstractSocket::ConnectedState
        && m_protocolState != ProtocolState::Base;
    if (!canSayGoodbye) {
        closeConnection();
        return;
    }
    setBusy(true);
    setConnectionState(ConnectionState::Closing);
    send("QUIT", Step::Quit);
    m_quitTimer.start(m_quitGraceMs);
}

void QtFtpClient::cancel()
{
    // The program cancels only an attempt it has given up on: a server that
    // has not answered within the step's time-out is not waited for again,
    // so the connection is dropped at once and the component is idle when
    // cancel() returns. The Quit that follows has nothing left to do.
    if (m_connectionState != ConnectionState::Disconnected)
        closeConnection();
}

void QtFtpClient::send(const QByteArray &command, Step next)
{
    m_step = next;
    m_reader.startExchange();
    m_control->write(command + "\r\n");
}

void QtFtpClient::onControlStateChanged(QAbstractSocket::SocketState state)
{
    if (m_connectionState == ConnectionState::Disconnected || m_connectionState == ConnectionState::Closing)
        return;
    switch (state) {
    case QAbstractSocket::HostLookupState:
        setConnectionState(ConnectionState::Resolving);
        break;
    case QAbstractSocket::ConnectingState:
        setConnectionState(ConnectionState::Connecting);
        break;
    case QAbstractSocket::ConnectedState:
        setConnectionState(ConnectionState::Connected);
        break;
    case QAbstractSocket::ClosingState:
        setConnectionState(ConnectionState::Closing);
        break;
    default:
        break;
    }
}

void QtFtpClient::onControlReadyRead()
{
    while (m_control && m_control->bytesAvailable() > 0) {
        // After "234" the next bytes on the wire are the TLS handshake's.
        if (m_step == Step::TlsHandshake)
            return;
        switch (m_reader.feed(m_control->read(4096))) {
        case LineReader::Status::Ok:
            break;
        case LineReader::Status::LineTooLong:
            failConnection(ComponentError::ProtocolViolation, QStringLiteral("Server sent an overlong reply line"));
            return;
        case LineReader::Status::Flood:
            failConnection(ComponentError::ProtocolViolation, QStringLiteral("Server sent too much on the control connection"));
            return;
        }
        while (m_control && m_reader.hasLine() && m_step != Step::TlsHandshake) {
            switch (m_assembler.addLine(m_reader.takeLine())) {
            case FtpReplyAssembler::Result::NeedMore:
                break;
            case FtpReplyAssembler::Result::Malformed:
                failConnection(ComponentError::ProtocolViolation, QStringLiteral("Server sent a malformed reply"));
                return;
            case FtpReplyAssembler::Result::Complete:
                handleReply(m_assembler.takeReply());
                break;
            }
        }
    }
}

void QtFtpClient::handleReply(const FtpReply &reply)
{
    const QString text = ProtocolText::redacted(ProtocolText::displayText(reply.lastLine()), m_password);
    m_lastReply = text;

    if (reply.code == 421 && m_step != Step::Quit) {
        failConnection(ComponentError::ConnectionLost, text);
        return;
    }

    switch (m_step) {
    case Step::Greeting:
        handleGreeting(reply, text);
        break;
    case Step::AuthTls:
        if (reply.code == 234) {
            m_step = Step::TlsHandshake;
            m_reader.clear();
            m_control->startClientEncryption();
        } else if (!reply.isPreliminary()) {
            failConnection(ComponentError::Tls, QStringLiteral("Server refused TLS: ") + text);
        }
        break;
    case Step::Pbsz:
        if (reply.isPositive())
            send("PROT P", Step::Prot);
        else if (reply.isNegative())
            failConnection(ComponentError::Tls, QStringLiteral("Server refused PBSZ: ") + text);
        break;
    case Step::Prot:
        if (reply.isPositive())
            enterAuthorization();
        else if (reply.isNegative())
            failConnection(ComponentError::Tls, QStringLiteral("Server refused a protected data channel: ") + text);
        break;
    case Step::User:
    case Step::Pass:
    case Step::Acct:
        handleLogonReply(reply, text);
        break;
    case Step::Type:
    case Step::Epsv:
    case Step::Pasv:
    case Step::Stor:
    case Step::Transfer:
        handleTransferReply(reply, text);
        break;
    case Step::Quit:
        if (!reply.isPreliminary())
            m_control->disconnectFromHost();
        break;
    case Step::Idle:
    case Step::TlsHandshake:
    case Step::DataConnect:
        // Not asked for: the text is kept, nothing else happens.
        break;
    }
}

void QtFtpClient::handleGreeting(const FtpReply &reply, const QString &text)
{
    if (reply.isPreliminary())
        return; // 120: ready in a while
    if (reply.code != 220) {
        failConnection(ComponentError::ServerRefused, text);
        return;
    }
    if (m_tls == TlsMode::Explicit) {
        setBusy(true);
        send("AUTH TLS", Step::AuthTls);
    } else if (m_tls == TlsMode::Implicit) {
        // Already encrypted; the data channel still has to be asked for.
        setBusy(true);
        send("PBSZ 0", Step::Pbsz);
    } else {
        enterAuthorization();
    }
}

void QtFtpClient::onControlEncrypted()
{
    if (m_step == Step::TlsHandshake)
        send("PBSZ 0", Step::Pbsz);
}

void QtFtpClient::enterAuthorization()
{
    m_step = Step::Idle;
    setBusy(false);
    setProtocolState(ProtocolState::Authorization);
}

void QtFtpClient::handleLogonReply(const FtpReply &reply, const QString &text)
{
    if (reply.isPreliminary())
        return;
    if (reply.code == 230 || (reply.code == 202 && m_step != Step::User) || (reply.isPositive() && m_step == Step::Acct)) {
        loggedOn();
    } else if (reply.code == 331 && m_step == Step::User) {
        send("PASS " + field(m_password), Step::Pass);
    } else if (reply.code == 332 && m_step != Step::Acct) {
        sendAccount();
    } else {
        commandFailed(ComponentError::ServerRefused, text);
    }
}

void QtFtpClient::sendAccount()
{
    if (m_account.isEmpty() || !ProtocolText::isSafeField(m_account)) {
        commandFailed(ComponentError::ServerRefused, QStringLiteral("Server asks for an account, none is set"));
        return;
    }
    send("ACCT " + field(m_account), Step::Acct);
}

void QtFtpClient::loggedOn()
{
    m_step = Step::Idle;
    setBusy(false);
    setProtocolState(ProtocolState::Transaction);
    post([this] { emit logonComplete(); });
}

void QtFtpClient::commandFailed(int number, const QString &description)
{
    m_step = Step::Idle;
    setBusy(false);
    notifyError(number, description);
}

void QtFtpClient::handleTransferReply(const FtpReply &reply, const QString &text)
{
    switch (m_step) {
    case Step::Type:
        if (reply.isPositive())
            send("EPSV", Step::Epsv);
        else if (reply.isNegative())
            transferFailed(ComponentError::ServerRefused, text);
        break;
    case Step::Epsv:
        if (reply.code == 229) {
            if (const auto port = parseEpsvPort(reply.lastLine())) {
                openDataConnection(*port);
                break;
            }
        }
        if (!reply.isPreliminary())
            send("PASV", Step::Pasv); // EPSV unknown or its answer unusable
        break;
    case Step::Pasv:
        if (reply.code == 227) {
            if (const auto port = parsePasvPort(reply.lastLine())) {
                openDataConnection(*port);
                break;
            }
            transferFailed(ComponentError::ProtocolViolation, QStringLiteral("Malformed passive-mode reply: ") + text);
        } else if (!reply.isPreliminary()) {
            transferFailed(ComponentError::ServerRefused, text);
        }
        break;
    case Step::Stor:
        if (reply.isPreliminary()) {
            m_step = Step::Transfer;
            post([this] { emit transferProgress(TransferBegun, 0); });
            if (m_tls == TlsMode::None)
                startWriting();
            else
                m_data->startClientEncryption(); // after 150, as vsftpd expects
        } else {
            transferFailed(ComponentError::ServerRefused, text);
        }
        break;
    case Step::Transfer:
        if (reply.isPositive()) {
            m_transferReplied = true;
            maybeFinishTransfer();
        } else if (reply.isNegative()) {
            transferFailed(ComponentError::ServerRefused, text);
        }
        break;
    default:
        break;
    }
}

void QtFtpClient::openDataConnection(quint16 port)
{
    m_step = Step::DataConnect;
    m_data.reset(new QSslSocket(this));
    QSslSocket *data = m_data.get();
    if (m_tls != TlsMode::None) {
        // Same configuration, and so the same session, as the control
        // connection: servers check that the data channel resumes it.
        data->setSslConfiguration(m_control->sslConfiguration());
        data->setPeerVerifyName(m_host);
        connect(data, &QSslSocket::encrypted, this, &QtFtpClient::startWriting);
        connect(data, &QSslSocket::sslErrors, this,
                [this](const QList<QSslError> &errors) { m_pendingTlsError = TlsPolicy::describe(errors); });
    }
    connect(data, &QAbstractSocket::connected, this, &QtFtpClient::onDataConnected);
    connect(data, &QAbstractSocket::errorOccurred, this, &QtFtpClient::onDataError);
    connect(data, &QAbstractSocket::disconnected, this, &QtFtpClient::onDataDisconnected);
    connect(data, &QAbstractSocket::bytesWritten, this, &QtFtpClient::onDataBytesWritten);
    connect(data, &QSslSocket::encryptedBytesWritten, this, &QtFtpClient::fillDataSocket);
    connect(data, &QIODevice::readyRead, data, [data] { data->readAll(); }); // nothing is expected on an upload
    // The address in the reply is not used: the data connection goes to the
    // server the control connection is talking to.
    data->connectToHost(m_control->peerAddress(), port);
}

void QtFtpClient::onDataConnected()
{
    if (m_step == Step::DataConnect)
        send("STOR " + field(m_remoteName), Step::Stor);
}

void QtFtpClient::startWriting()
{
    fillDataSocket();
}

void QtFtpClient::fillDataSocket()
{
    if (!m_data || m_step != Step::Transfer)
        return;
    while (m_data->bytesToWrite() < DataQueueBytes && !m_file.atEnd()) {
        const QByteArray chunk = m_file.read(DataChunkBytes);
        if (chunk.isEmpty()) {
            transferFailed(ComponentError::LocalFile,
                           QStringLiteral("Cannot read %1: %2").arg(m_file.fileName(), m_file.errorString()));
            return;
        }
        m_data->write(chunk);
    }
    // Closing the data connection is what tells the server the file is
    // complete; with TLS, only once the encrypted bytes are out as well.
    if (m_file.atEnd() && m_data->bytesToWrite() == 0 && m_data->encryptedBytesToWrite() == 0
        && m_data->state() == QAbstractSocket::ConnectedState) {
        m_data->disconnectFromHost();
    }
}

void QtFtpClient::onDataBytesWritten(qint64 bytes)
{
    if (m_step != Step::Transfer)
        return;
    m_bytesSent += bytes;
    const qint64 sent = m_bytesSent;
    post([this, sent] { emit transferProgress(TransferData, sent); });
    fillDataSocket();
}

void QtFtpClient::onDataError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError)
        return; // disconnected follows
    QString reason = m_data ? m_data->errorString() : QString();
    if (!m_pendingTlsError.isEmpty())
        reason = m_pendingTlsError;
    transferFailed(componentErrorFor(error), QStringLiteral("Data connection: ") + reason);
}

void QtFtpClient::onDataDisconnected()
{
    if (m_step != Step::Transfer && m_step != Step::Stor && m_step != Step::DataConnect)
        return;
    const bool complete = m_step == Step::Transfer && m_file.isOpen() && m_file.atEnd() && m_bytesSent == m_file.size();
    if (!complete) {
        transferFailed(ComponentError::ConnectionLost, QStringLiteral("Data connection closed during the transfer"));
        return;
    }
    m_dataClosed = true;
    maybeFinishTransfer();
}

void QtFtpClient::maybeFinishTransfer()
{
    if (!m_dataClosed || !m_transferReplied)
        return;
    const qint64 sent = m_bytesSent;
    dropTransfer();
    m_step = Step::Idle;
    setBusy(false);
    post([this, sent] { emit transferProgress(TransferEnded, sent); });
}

void QtFtpClient::transferFailed(int number, const QString &description)
{
    dropTransfer();
    commandFailed(number, description);
}

void QtFtpClient::dropTransfer()
{
    if (m_data) {
        m_data->disconnect(this);
        m_data->abort();
        m_data.reset();
    }
    m_file.close();
}

void QtFtpClient::onControlError(QAbstractSocket::SocketError error)
{
    if (m_connectionState == ConnectionState::Disconnected)
        return;
    if (m_step == Step::Quit) {
        closeConnection();
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError)
        return; // disconnected follows
    QString reason = m_control ? m_control->errorString() : QString();
    int number = componentErrorFor(error);
    if (!m_pendingTlsError.isEmpty()) {
        reason = m_pendingTlsError;
        number = ComponentError::Tls;
    }
    failConnection(number, reason);
}

void QtFtpClient::onControlDisconnected()
{
    if (m_connectionState == ConnectionState::Disconnected)
        return;
    if (m_step == Step::Quit) {
        closeConnection();
        return;
    }
    if (!m_pendingTlsError.isEmpty())
        failConnection(ComponentError::Tls, m_pendingTlsError);
    else
        failConnection(ComponentError::ConnectionLost, QStringLiteral("Connection closed by the server"));
}

void QtFtpClient::failConnection(int number, const QString &description)
{
    notifyError(number, description);
    closeConnection();
}

void QtFtpClient::closeConnection()
{
    m_quitTimer.stop();
    dropTransfer();
    if (m_control) {
        m_control->disconnect(this);
        m_control->abort();
        m_control.reset();
    }
    m_reader.clear();
    m_assembler.clear();
    m_step = Step::Idle;
    m_password.clear();
    setBusy(false);
    setConnectionState(ConnectionState::Disconnected);
    setProtocolState(ProtocolState::Base);
}
