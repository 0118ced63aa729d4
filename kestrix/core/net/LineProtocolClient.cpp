#include "LineProtocolClient.h"

#include "core/FtpClient.h"
#include "core/PopClient.h"
#include "HostSpec.h"
#include "ProtocolText.h"
#include "SocketErrors.h"

#include <QNetworkProxy>

#include <utility>

template<typename Interface>
LineProtocolClient<Interface>::LineProtocolClient(QObject *parent, quint16 defaultPort,
                                                  const QList<HostScheme> &schemes, int maxLineLength,
                                                  const QString &floodText, qint64 maxExchangeBytes)
    : Interface(parent)
    , m_defaultPort(defaultPort)
    , m_schemes(schemes)
    , m_floodText(floodText)
    , m_reader(maxLineLength, maxExchangeBytes)
{
    m_quitTimer.setSingleShot(true);
    QObject::connect(&m_quitTimer, &QTimer::timeout, this, &LineProtocolClient::closeConnection);
}

template<typename Interface>
LineProtocolClient<Interface>::~LineProtocolClient()
{
    // The client above is destroyed by now: what the socket signals while
    // it aborts must not reach the client's handlers.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

template<typename Interface>
QString LineProtocolClient<Interface>::connectionStateText() const
{
    return connectionStateName(m_connectionState);
}

template<typename Interface>
void LineProtocolClient<Interface>::setConnectionState(ConnectionState state)
{
    if (m_connectionState == state)
        return;
    m_connectionState = state;
    // The notice carries the state: by the time it is handled the
    // connection may have moved on.
    post([this, state] { emit this->stateChanged(int(state)); });
}

template<typename Interface>
void LineProtocolClient<Interface>::setProtocolState(ProtocolState state)
{
    if (m_protocolState == state)
        return;
    m_protocolState = state;
    post([this, state] { emit this->protocolStateChanged(int(state)); });
}

template<typename Interface>
void LineProtocolClient<Interface>::notifyError(int number, const QString &description)
{
    const QString text = ProtocolText::redacted(description, m_password);
    post([this, number, text] { emit this->error(number, text); });
}

template<typename Interface>
QString LineProtocolClient<Interface>::keepReply(const QByteArray &line)
{
    m_lastReply = ProtocolText::displayText(line, m_password);
    return m_lastReply;
}

template<typename Interface>
void LineProtocolClient<Interface>::noteTlsErrors(const QList<QSslError> &errors)
{
    m_pendingTlsError = TlsPolicy::describe(errors);
}

template<typename Interface>
bool LineProtocolClient<Interface>::judgeTlsErrors(const QList<QSslError> &errors, const QSslCertificate &peer)
{
    QSslCertificate certificate = peer;
    for (const QSslError &error : errors) {
        if (certificate.isNull())
            certificate = error.certificate();
    }
    const QString host = m_host.contains(QLatin1Char(':')) ? QLatin1Char('[') + m_host + QLatin1Char(']') : m_host;
    const QString verdict = m_tlsPolicy.judge(host + QLatin1Char(':') + QString::number(m_port), errors, certificate);
    if (verdict.isEmpty())
        return true;
    m_pendingTlsError = verdict;
    return false;
}

template<typename Interface>
void LineProtocolClient<Interface>::onTlsErrors(const QList<QSslError> &errors)
{
    if (m_tlsSocket && judgeTlsErrors(errors, m_tlsSocket->peerCertificate()))
        m_tlsSocket->ignoreSslErrors();
}

template<typename Interface>
void LineProtocolClient<Interface>::setSecret(const QString &password)
{
    m_secret = password;
}

template<typename Interface>
CallResult LineProtocolClient<Interface>::connectToHost(const QString &host)
{
    // The secret given for this connection is used by it alone.
    const QString secret = std::exchange(m_secret, QString());
    if (m_connectionState != ConnectionState::Disconnected)
        return CallResult::failure(ComponentError::WrongState, QStringLiteral("A connection is already open"));
    const HostSpec spec = HostSpec::parse(host, m_defaultPort, m_schemes);
    if (!spec.isValid())
        return CallResult::failure(ComponentError::InvalidArgument, spec.errorString());
    if (spec.tls() != TlsMode::None && !QSslSocket::supportsSsl())
        return CallResult::failure(ComponentError::Tls, QStringLiteral("TLS is not available"));
    const QString caProblem = m_tlsPolicy.caFileProblem();
    if (spec.tls() != TlsMode::None && !caProblem.isEmpty())
        return CallResult::failure(ComponentError::Tls, caProblem);

    // Only a connection that uses TLS gets a QSslSocket: creating one loads
    // and sets up the TLS library, which costs a plain session more than
    // its whole logon on a near server.
    QTcpSocket *socket = nullptr;
    m_tlsSocket = nullptr;
    if (spec.tls() != TlsMode::None) {
        m_tlsSocket = new QSslSocket(this);
        m_tlsSocket->setSslConfiguration(m_tlsPolicy.clientConfiguration(m_tlsProtocol));
        QObject::connect(m_tlsSocket, &QSslSocket::encrypted, this, &LineProtocolClient::onEncrypted);
        QObject::connect(m_tlsSocket, &QSslSocket::sslErrors, this, &LineProtocolClient::onTlsErrors);
        socket = m_tlsSocket;
    } else {
        socket = new QTcpSocket(this);
    }
    m_socket.reset(socket);
    // Straight to the server: a proxy from the environment would carry the
    // log-on through a third party.
    socket->setProxy(QNetworkProxy::NoProxy);
    QObject::connect(socket, &QAbstractSocket::stateChanged, this, &LineProtocolClient::onSocketStateChanged);
    QObject::connect(socket, &QIODevice::readyRead, this, &LineProtocolClient::onReadyRead);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, this, &LineProtocolClient::onError);
    QObject::connect(socket, &QAbstractSocket::disconnected, this, &LineProtocolClient::onDisconnected);

    m_host = spec.host();
    m_port = spec.port();
    m_tls = spec.tls();
    m_pendingTlsError.clear();
    m_password = secret;
    m_lastReply.clear(); // what the last connection heard is not this one's
    m_reader.clear();
    beginSession();
    setBusy(false);
    setConnectionState(ConnectionState::Resolving);
    if (m_tls == TlsMode::Implicit)
        m_tlsSocket->connectToHostEncrypted(spec.host(), spec.port());
    else
        socket->connectToHost(spec.host(), spec.port());
    return CallResult::success();
}

template<typename Interface>
CallResult LineProtocolClient<Interface>::authenticate(const QString &user, const QString &password)
{
    if (!ProtocolText::isSafeField(user) || !ProtocolText::isSafeField(password))
        return CallResult::failure(ComponentError::InvalidArgument,
                                   QStringLiteral("User name or password contains a line break or NUL"));
    if (m_connectionState != ConnectionState::Connected || m_protocolState != ProtocolState::Authorization
        || isCommandPending())
        return CallResult::failure(ComponentError::WrongState, QStringLiteral("Not waiting for a logon"));
    m_password = password;
    setBusy(true);
    startLogon(user);
    return CallResult::success();
}

template<typename Interface>
void LineProtocolClient<Interface>::quit()
{
    m_quitTimer.stop();
    if (m_connectionState == ConnectionState::Disconnected) {
        setProtocolState(ProtocolState::Base);
        return;
    }
    if (m_quitting)
        return;
    abandonCommand();
    const bool canSayGoodbye = m_socket && m_socket->state() == QAbstractSocket::ConnectedState
        && m_protocolState != ProtocolState::Base;
    if (!canSayGoodbye) {
        closeConnection();
        return;
    }
    setBusy(true);
    setConnectionState(ConnectionState::Closing);
    m_quitting = true;
    sendLine(quitCommand());
    m_quitTimer.start(m_quitGraceMs);
}

template<typename Interface>
void LineProtocolClient<Interface>::quitAnswered()
{
    m_socket->disconnectFromHost();
}

template<typename Interface>
void LineProtocolClient<Interface>::sendLine(const QByteArray &command)
{
    m_reader.startExchange();
    m_socket->write(command + "\r\n");
}

template<typename Interface>
void LineProtocolClient<Interface>::startTls()
{
    if (!m_tlsSocket) {
        failConnection(ComponentError::Tls, QStringLiteral("TLS was not asked for on this connection"));
        return;
    }
    // After the answer that lets TLS begin the server waits for the client's
    // first handshake message. Text already behind that answer is no
    // handshake, or was put there by someone on the path to be read as a
    // protected reply later: the connection ends at once, with the reason.
    if (m_reader.hasPendingBytes()) {
        failConnection(ComponentError::Tls, QStringLiteral("TLS: the server sent text where the handshake should begin"));
        return;
    }
    m_startingTls = true;
    m_reader.clear();
    m_tlsSocket->startClientEncryption();
}

template<typename Interface>
void LineProtocolClient<Interface>::onSocketStateChanged(QAbstractSocket::SocketState state)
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

template<typename Interface>
void LineProtocolClient<Interface>::onReadyRead()
{
    while (m_socket && m_socket->bytesAvailable() > 0) {
        // Once the switch to TLS is asked for, the next bytes on the wire
        // are the handshake's.
        if (m_startingTls)
            return;
        switch (m_reader.feed(m_socket->read(4096))) {
        case LineReader::Status::Ok:
            break;
        case LineReader::Status::LineTooLong:
            failConnection(ComponentError::ProtocolViolation, QStringLiteral("Server sent an overlong reply line"));
            return;
        case LineReader::Status::Flood:
            failConnection(ComponentError::ProtocolViolation, m_floodText);
            return;
        }
        while (m_socket && m_reader.hasLine() && !m_startingTls)
            lineReceived(m_reader.takeLine());
    }
}

template<typename Interface>
void LineProtocolClient<Interface>::onEncrypted()
{
    // Implicit TLS is encrypted before the greeting: nothing to resume.
    if (!m_startingTls)
        return;
    m_startingTls = false;
    tlsStarted();
}

template<typename Interface>
void LineProtocolClient<Interface>::onError(QAbstractSocket::SocketError error)
{
    if (m_connectionState == ConnectionState::Disconnected)
        return;
    if (m_quitting) {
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

template<typename Interface>
void LineProtocolClient<Interface>::onDisconnected()
{
    if (m_connectionState == ConnectionState::Disconnected)
        return;
    if (m_quitting) {
        closeConnection();
        return;
    }
    if (!m_pendingTlsError.isEmpty())
        failConnection(ComponentError::Tls, m_pendingTlsError);
    else
        failConnection(ComponentError::ConnectionLost, QStringLiteral("Connection closed by the server"));
}

template<typename Interface>
void LineProtocolClient<Interface>::failConnection(int number, const QString &description)
{
    notifyError(number, description);
    closeConnection();
}

template<typename Interface>
void LineProtocolClient<Interface>::closeConnection()
{
    m_quitTimer.stop();
    endSession();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket.reset();
        m_tlsSocket = nullptr;
    }
    m_reader.clear();
    m_startingTls = false;
    m_quitting = false;
    m_password.clear();
    setBusy(false);
    setConnectionState(ConnectionState::Disconnected);
    setProtocolState(ProtocolState::Base);
}

// The components built on it; the code above is compiled for these alone.
template class LineProtocolClient<FtpClient>;
template class LineProtocolClient<PopClient>;
