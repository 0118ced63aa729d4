/*
 * Logs on to an FTP server and uploads one file at a time, driven by the server's replies. m_step
 * holds what is awaited; send() sets it with each command, and handleReply() chooses the next move
 * from it. A connection goes from the greeting through AUTH TLS, PBSZ and PROT, as the TLS mode
 * asks, to USER, PASS and perhaps ACCT. An upload then runs through TYPE, EPSV or PASV, the data
 * connection and STOR. It succeeds once both the completion reply and the end of the data
 * connection are in, whichever comes first.
 */
#include "QtFtpClient.h"

#include "ProtocolText.h"
#include "SocketErrors.h"

#include "common/ByteText.h"

namespace {

// Logins, passwords and file names go out as the bytes the settings hold.
QByteArray field(const QString &text)
{
    return ByteText::encode(text);
}

} // namespace

QtFtpClient::QtFtpClient(QObject *parent)
    : LineProtocolClient(parent, HostSchemes::FtpPort, schemes(), LineReader::DefaultMaxLineLength,
                         QStringLiteral("Server sent too much on the control connection"))
{
    // FTP stays on TLS 1.2: with TLS 1.3 the server's session tickets can
    // reach the data connection after the client has closed it, the kernel
    // answers them with a reset, and servers (vsftpd 3.0.3 among them) lose
    // the end of the upload ("426 Failure reading network stream").
    setTlsProtocol(QSsl::TlsV1_2);
}

QtFtpClient::~QtFtpClient()
{
    if (m_data)
        m_data->abandon();
}

QList<HostScheme> QtFtpClient::schemes()
{
    return HostSchemes::ftp();
}

void QtFtpClient::beginSession()
{
    m_assembler.clear();
    m_step = Step::Greeting;
}

void QtFtpClient::startLogon(const QString &user)
{
    send("USER " + field(user), Step::User);
}

CallResult QtFtpClient::putFile(const QString &localPath, const QString &remoteName)
{
    if (remoteName.isEmpty() || !ProtocolText::isSafeField(remoteName))
        return CallResult::failure(ComponentError::InvalidArgument,
                                   QStringLiteral("Remote file name is empty or contains a line break or NUL"));
    if (connectionState() != ConnectionState::Connected || protocolState() != ProtocolState::Transaction
        || m_step != Step::Idle)
        return CallResult::failure(ComponentError::WrongState, QStringLiteral("Not logged on, or busy"));
    // Held in a local until the file is open, so that a failure leaves m_data and m_step untouched
    // and putFile() can be called again.
    DeferredPtr<FtpDataConnection> data(new FtpDataConnection(this));
    QString reason;
    if (!data->openFile(localPath, &reason))
        return CallResult::failure(ComponentError::LocalFile, QStringLiteral("Cannot read %1: %2").arg(localPath, reason));
    m_data = std::move(data);
    m_remoteName = remoteName;
    // Both flags start afresh: one left over from the last upload would let maybeFinishTransfer()
    // end this one after only half of its end had arrived.
    m_dataClosed = false;
    m_transferReplied = false;
    setBusy(true);
    send("TYPE I", Step::Type);
    return CallResult::success();
}

void QtFtpClient::cancel()
{
    // The program cancels only an attempt it has given up on: a server that
    // has not answered within the step's time-out is not waited for again,
    // so the connection is dropped at once and the component is idle when
    // cancel() returns. The Quit that follows has nothing left to do.
    if (connectionState() != ConnectionState::Disconnected)
        closeConnection();
}

void QtFtpClient::abandonCommand()
{
    // m_step keeps its value here, which does no harm on the way to QUIT: handleReply() looks at
    // isQuitting() before it looks at the step.
    dropTransfer();
}

void QtFtpClient::send(const QByteArray &command, Step next)
{
    // Set before the line goes out: should sendLine() end the session, the Idle set by
    // endSession() is not overwritten afterwards.
    m_step = next;
    sendLine(command);
}

void QtFtpClient::lineReceived(const QByteArray &line)
{
    switch (m_assembler.addLine(line)) {
    case FtpReplyAssembler::Result::NeedMore:
        break;
    case FtpReplyAssembler::Result::Malformed:
        failConnection(ComponentError::ProtocolViolation, QStringLiteral("Server sent a malformed reply"));
        break;
    case FtpReplyAssembler::Result::Complete:
        handleReply(m_assembler.takeReply());
        break;
    }
}

void QtFtpClient::handleReply(const FtpReply &reply)
{
    const QString text = keepReply(reply.lastLine());
    // Once quitting, no reply moves the steps on. Standing ahead of the 421 check, this also lets
    // a 421 count as the end asked for instead of a lost connection.
    if (isQuitting()) {
        if (!reply.isPreliminary())
            quitAnswered();
        return;
    }

    // With 421 an FTP server announces that it is closing the control connection. It may come in
    // reply to any command, so it is handled before the step is looked at.
    if (reply.code == 421) {
        failConnection(ComponentError::ConnectionLost, text);
        return;
    }

    switch (m_step) {
    case Step::Greeting:
        handleGreeting(reply, text);
        break;
    case Step::AuthTls:
        if (reply.code == 234) {
            // While this step lasts, replies are only kept as text; tlsStarted() goes on with
            // PBSZ. A final reply other than 234 fails the connection, so explicit mode does not
            // fall back to a plain logon.
            m_step = Step::TlsHandshake;
            startTls();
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
    if (tlsMode() == TlsMode::Explicit) {
        // Stays set until enterAuthorization(), as these commands go out without a call from the
        // program.
        setBusy(true);
        send("AUTH TLS", Step::AuthTls);
    } else if (tlsMode() == TlsMode::Implicit) {
        // Already encrypted; the data channel still has to be asked for.
        setBusy(true);
        send("PBSZ 0", Step::Pbsz);
    } else {
        enterAuthorization();
    }
}

void QtFtpClient::tlsStarted()
{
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
    // 230 ends the logon at each step, 202 only after PASS or ACCT, and after ACCT a positive
    // reply will do. A server may thus answer USER with 230 and never see the password. A 332 in
    // reply to ACCT falls through to the refusal, so the account is not sent twice.
    if (reply.code == 230 || (reply.code == 202 && m_step != Step::User) || (reply.isPositive() && m_step == Step::Acct)) {
        loggedOn();
    } else if (reply.code == 331 && m_step == Step::User) {
        send("PASS " + field(password()), Step::Pass);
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
    // Unlike failConnection(), this leaves the connection and the protocol state alone: after a
    // refused upload the client is still in Transaction and idle, and putFile() can try again.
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
            // A 229 with an unreadable port drops out of this block to the PASV below;
            // "(|||50000|)" names port 50000.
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
            // The last two numbers of the reply make up the port: 195,80 stands for 195 * 256 + 80
            // = 50000. There is no further mode to fall back to, so an unreadable reply ends the
            // upload.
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
            // Posted before the sending starts, so that TransferBegun reaches the program ahead of
            // the first TransferData.
            post([this] { emit transferProgress(TransferBegun, 0); });
            m_data->startSending();
        } else {
            transferFailed(ComponentError::ServerRefused, text);
        }
        break;
    case Step::Transfer:
        // Only a completion ends the transfer well; a 3xx here asks for a
        // command the upload never sends, so it fails like a refusal.
        if (reply.code >= 200 && reply.code < 300) {
            // The reply can overtake the data connection's own end, so it is only noted here;
            // onDataFinished() supplies the other half.
            m_transferReplied = true;
            maybeFinishTransfer();
        } else if (!reply.isPreliminary()) {
            transferFailed(ComponentError::ServerRefused, text);
        }
        break;
    default:
        break;
    }
}

void QtFtpClient::openDataConnection(quint16 port)
{
    // STOR waits for the data connection: onDataConnected() sends it, and replies arriving until
    // then change nothing. The signals are connected before open() so that none is missed.
    m_step = Step::DataConnect;
    FtpDataConnection *data = m_data.get();
    connect(data, &FtpDataConnection::connected, this, &QtFtpClient::onDataConnected);
    connect(data, &FtpDataConnection::progressed, this, &QtFtpClient::onDataProgress);
    connect(data, &FtpDataConnection::finished, this, &QtFtpClient::onDataFinished);
    connect(data, &FtpDataConnection::closedEarly, this, &QtFtpClient::onDataClosedEarly);
    connect(data, &FtpDataConnection::socketFailed, this, &QtFtpClient::onDataSocketFailed);
    connect(data, &FtpDataConnection::fileFailed, this,
            [this](const QString &description) { transferFailed(ComponentError::LocalFile, description); });
    connect(data, &FtpDataConnection::tlsErrors, this, [this, data](const QList<QSslError> &errors) {
        // The same server's certificate as on the control connection: a
        // pin accepted there is accepted here.
        if (judgeTlsErrors(errors, data->peerCertificate()))
            data->ignoreTlsErrors();
    });
    // Starts from the control connection's TLS settings, so that the same certificates and
    // protocol version apply. The variable ends with this method, so open() has to take what it
    // needs during the call; null asks for a plain connection.
    QSslConfiguration tls;
    const bool encrypted = tlsMode() != TlsMode::None && controlTlsSocket();
    if (encrypted)
        tls = controlTlsSocket()->sslConfiguration();
    // The address in the reply is not used: the data connection goes to the
    // server the control connection is talking to.
    data->open(controlSocket()->peerAddress(), port, encrypted ? &tls : nullptr, hostName());
}

void QtFtpClient::onDataConnected()
{
    // A connected signal outside DataConnect is ignored, so STOR cannot go out in the middle of
    // another step.
    if (m_step == Step::DataConnect)
        send("STOR " + field(m_remoteName), Step::Stor);
}

void QtFtpClient::onDataProgress(qint64 sent)
{
    post([this, sent] { emit transferProgress(TransferData, sent); });
}

void QtFtpClient::onDataSocketFailed(QAbstractSocket::SocketError error, const QString &text)
{
    QString reason = text;
    // A certificate complaint noted earlier says more than the socket's general error text, so it
    // takes precedence.
    if (!pendingTlsError().isEmpty())
        reason = pendingTlsError();
    transferFailed(componentErrorFor(error), QStringLiteral("Data connection: ") + reason);
}

void QtFtpClient::onDataClosedEarly()
{
    transferFailed(ComponentError::ConnectionLost, QStringLiteral("Data connection closed during the transfer"));
}

void QtFtpClient::onDataFinished()
{
    m_dataClosed = true;
    maybeFinishTransfer();
}

void QtFtpClient::maybeFinishTransfer()
{
    if (!m_dataClosed || !m_transferReplied)
        return;
    // Read before dropTransfer(), which resets m_data.
    const qint64 sent = m_data->bytesSent();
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
    // The check lets several paths call this, with or without an upload. Some calls come from
    // within the data connection's own signals, as in onDataClosedEarly(), so the object must
    // outlive the reset until the signal has returned.
    if (m_data) {
        m_data->abandon();
        m_data.reset();
    }
}

void QtFtpClient::endSession()
{
    dropTransfer();
    // Half of a multi-line reply must not be joined to the greeting of the next connection.
    m_assembler.clear();
    m_step = Step::Idle;
}
