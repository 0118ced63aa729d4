#include "QtPopClient.h"

#include "ProtocolText.h"
#include "SocketErrors.h"

#include <QMetaObject>

QtPopClient::QtPopClient(QObject *parent)
    : PopClient(parent)
{
    m_quitTimer.setSingleShot(true);
    connect(&m_quitTimer, &QTimer::timeout, this, &QtPopClient::closeConnection);
}

QtPopClient::~QtPopClient()
{
    if (m_socket)
        m_socket->abort();
}

QList<HostScheme> QtPopClient::schemes()
{
    return HostSchemes::pop();
}

template<typename Notice>
void QtPopClient::post(Notice notice)
{
    // Notices arrive on a later event-loop pass, in the order they happened.
    QMetaObject::invokeMethod(this, notice, Qt::QueuedConnection);
}

QString QtPopClient::connectionStateText() const
{
    return connectionStateName(m_connectionState);
}

void QtPopClient::setConnectionState(ConnectionState state)
{
    if (m_connectionState == state)
        return;
    m_connectionState = state;
    post([this] { emit stateChanged(); });
}

void QtPopClient::setProtocolState(ProtocolState state)
{
    if (m_protocolState == state)
        return;
    m_protocolState = state;
    post([this, state] { emit protocolStateChanged(int(state)); });
}

void QtPopClient::notifyError(int number, const QString &description)
{
    const QString text = ProtocolText::redacted(description, m_password);
    post([this, number, text] { emit error(number, text); });
}

CallResult QtPopClient::connectToHost(const QString &host)
{
    if (m_connectionState != ConnectionState::Disconnected)
        return CallResult::failure(ComponentError::WrongState, QStringLiteral("A connection is already open"));
    const HostSpec spec = HostSpec::parse(host, HostSchemes::PopPort, schemes());
    if (!spec.isValid())
        return CallResult::failure(ComponentError::InvalidArgument, spec.errorString());
    if (spec.tls() != TlsMode::None && !QSslSocket::supportsSsl())
        return CallResult::failure(ComponentError::Tls, QStringLiteral("TLS is not available"));

    m_socket.reset(new QSslSocket(this));
    QSslSocket *socket = m_socket.get();
    socket->setSslConfiguration(m_tlsPolicy.clientConfiguration());
    connect(socket, &QAbstractSocket::stateChanged, this, &QtPopClient::onStateChanged);
    connect(socket, &QIODevice::readyRead, this, &QtPopClient::onReadyRead);
    connect(socket, &QAbstractSocket::errorOccurred, this, &QtPopClient::onError);
    connect(socket, &QAbstractSocket::disconnected, this, &QtPopClient::onDisconnected);
    connect(socket, &QSslSocket::sslErrors, this,
            [this](const QList<QSslError> &errors) { m_pendingTlsError = TlsPolicy::describe(errors); });

    m_pendingTlsError.clear();
    m_password.clear();
    m_reader.clear();
    m_messageCount = 0;
    m_step = Step::Greeting;
    m_busy = false;
    setConnectionState(ConnectionState::Resolving);
    if (spec.tls() == TlsMode::Implicit)
        socket->connectToHostEncrypted(spec.host(), spec.port());
    else
        socket->connectToHost(spec.host(), spec.port());
    return CallResult::success();
}

CallResult QtPopClient::authenticate(const QString &user, const QString &password)
{
    if (!ProtocolText::isSafeField(user) || !ProtocolText::isSafeField(password))
        return CallResult::failure(ComponentError::InvalidArgument,
                                   QStringLiteral("User name or password contains a line break or NUL"));
    if (m_connectionState != ConnectionState::Connected || m_protocolState != ProtocolState::Authorization
        || m_step != Step::Idle)
        return CallResult::failure(ComponentError::WrongState, QStringLiteral("Not waiting for a logon"));
    m_password = password;
    m_busy = true;
    send("USER " + user.toUtf8(), Step::User);
    return CallResult::success();
}

void QtPopClient::quit()
{
    m_quitTimer.stop();
    if (m_connectionState == ConnectionState::Disconnected) {
        setProtocolState(ProtocolState::Base);
        return;
    }
    if (m_step == Step::Quit)
        return;
    const bool canSayGoodbye = m_socket && m_socket->state() == QAbstractSocket::ConnectedState
        && m_protocolState != ProtocolState::Base;
    if (!canSayGoodbye) {
        closeConnection();
        return;
    }
    m_busy = true;
    setConnectionState(ConnectionState::Closing);
    send("QUIT", Step::Quit);
    m_quitTimer.start(m_quitGraceMs);
}

void QtPopClient::send(const QByteArray &command, Step next)
{
    m_step = next;
    m_reader.startExchange();
    m_socket->write(command + "\r\n");
}

void QtPopClient::onStateChanged(QAbstractSocket::SocketState state)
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

void QtPopClient::onReadyRead()
{
    while (m_socket && m_socket->bytesAvailable() > 0) {
        switch (m_reader.feed(m_socket->read(4096))) {
        case LineReader::Status::Ok:
            break;
        case LineReader::Status::LineTooLong:
            failConnection(ComponentError::ProtocolViolation, QStringLiteral("Server sent an overlong reply line"));
            return;
        case LineReader::Status::Flood:
            failConnection(ComponentError::ProtocolViolation, QStringLiteral("Server sent too much without being asked"));
            return;
        }
        while (m_socket && m_reader.hasLine())
            handleLine(m_reader.takeLine());
    }
}

void QtPopClient::handleLine(const QByteArray &line)
{
    const QString text = ProtocolText::redacted(ProtocolText::displayText(line), m_password);
    m_lastReply = text;
    const bool ok = line.startsWith("+OK");
    if (!ok && !line.startsWith("-ERR")) {
        if (m_step != Step::Quit)
            failConnection(ComponentError::ProtocolViolation, QStringLiteral("Server sent a malformed reply: ") + text);
        return;
    }

    switch (m_step) {
    case Step::Greeting:
        if (!ok) {
            failConnection(ComponentError::ServerRefused, text);
            return;
        }
        m_step = Step::Idle;
        setProtocolState(ProtocolState::Authorization);
        break;
    case Step::User:
        if (ok)
            send("PASS " + m_password.toUtf8(), Step::Pass);
        else
            commandFailed(text);
        break;
    case Step::Pass:
        if (!ok) {
            commandFailed(text);
            return;
        }
        setProtocolState(ProtocolState::Transaction);
        send("STAT", Step::Stat);
        break;
    case Step::Stat: {
        // "+OK nn mm": message count, then size in octets.
        const QList<QByteArray> parts = line.simplified().split(' ');
        bool parsed = false;
        const int count = parts.size() >= 2 ? parts.at(1).toInt(&parsed) : 0;
        if (!ok) {
            commandFailed(text);
        } else if (!parsed || count < 0) {
            failConnection(ComponentError::ProtocolViolation, QStringLiteral("Malformed STAT reply: ") + text);
        } else {
            m_messageCount = count;
            m_step = Step::Idle;
            m_busy = false;
            post([this] { emit messageCountReady(); });
        }
        break;
    }
    case Step::Quit:
        m_socket->disconnectFromHost();
        break;
    case Step::Idle:
        break;
    }
}

void QtPopClient::commandFailed(const QString &description)
{
    m_step = Step::Idle;
    m_busy = false;
    notifyError(ComponentError::ServerRefused, description);
}

void QtPopClient::onError(QAbstractSocket::SocketError error)
{
    if (m_connectionState == ConnectionState::Disconnected)
        return;
    if (m_step == Step::Quit) {
        closeConnection();
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError)
        return; // disconnected follows
    QString reason = m_socket ? m_socket->errorString() : QString();
    int number = componentErrorFor(error);
    if (!m_pendingTlsError.isEmpty()) {
        reason = m_pendingTlsError;
        number = ComponentError::Tls;
    }
    failConnection(number, reason);
}

void QtPopClient::onDisconnected()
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

void QtPopClient::failConnection(int number, const QString &description)
{
    notifyError(number, description);
    closeConnection();
}

void QtPopClient::closeConnection()
{
    m_quitTimer.stop();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket.reset();
    }
    m_reader.clear();
    m_step = Step::Idle;
    m_password.clear();
    m_busy = false;
    setConnectionState(ConnectionState::Disconnected);
    setProtocolState(ProtocolState::Base);
}
