#include "QtTcpClient.h"

#include "HostSpec.h"
#include "SocketErrors.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkProxy>

QtTcpClient::QtTcpClient(QObject *parent)
    : TcpClient(parent)
{
    // The probe reads its own end of the connection: through a proxy that
    // would be the proxy's connection, not the machine's address.
    m_socket.setProxy(QNetworkProxy::NoProxy);
    connect(&m_socket, &QAbstractSocket::stateChanged, this, &QtTcpClient::onSocketStateChanged);
    connect(&m_socket, &QIODevice::readyRead, this, &QtTcpClient::onReadyRead);
    connect(&m_socket, &QAbstractSocket::disconnected, this, &QtTcpClient::onDisconnected);
    connect(&m_socket, &QAbstractSocket::errorOccurred, this, &QtTcpClient::onErrorOccurred);
    connect(&m_socket, &QAbstractSocket::connected, this, [this] {
        m_state = Connected;
        post([this] { emit connected(); });
    });
}

QtTcpClient::~QtTcpClient()
{
    m_socket.disconnect(this);
    m_socket.abort();
}

template<typename Notice>
void QtTcpClient::post(Notice notice)
{
    // Notices never run inside the call or the socket callback that caused
    // them; those of a connection that has been closed since are dropped.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, notice] {
            if (generation == m_generation)
                notice();
        },
        Qt::QueuedConnection);
}

QString QtTcpClient::localAddress() const
{
    QHostAddress address = m_socket.localAddress();
    bool isMapped = false;
    const quint32 v4 = address.toIPv4Address(&isMapped);
    if (isMapped)
        address = QHostAddress(v4);
    return address.isNull() ? QString() : address.toString();
}

CallResult QtTcpClient::connectToHost(const QString &host, int port)
{
    if (m_state != Closed)
        return CallResult::failure(ComponentError::WrongState, QStringLiteral("Socket is not closed"));
    if (port < 1 || port > 65535)
        return CallResult::failure(ComponentError::InvalidArgument, QStringLiteral("Invalid port %1").arg(port));
    const HostSpec spec = HostSpec::parse(host, quint16(port));
    if (!spec.isValid())
        return CallResult::failure(ComponentError::InvalidArgument, spec.errorString());

    ++m_generation;
    m_buffer.clear();
    m_failed = false;
    m_remoteHost = spec.host();
    m_state = Resolving;
    m_socket.connectToHost(spec.host(), spec.port());
    return CallResult::success();
}

void QtTcpClient::close()
{
    ++m_generation;
    m_state = Closed; // before abort(): its signals must not report a closed-by-peer
    m_socket.abort();
    m_buffer.clear();
    m_state = Closed;
}

quint8 QtTcpClient::readByte()
{
    if (m_buffer.isEmpty())
        return 0;
    const quint8 byte = quint8(m_buffer.at(0));
    m_buffer.remove(0, 1);
    return byte;
}

void QtTcpClient::onSocketStateChanged(QAbstractSocket::SocketState state)
{
    if (m_state == Closed || m_state == Error)
        return;
    switch (state) {
    case QAbstractSocket::HostLookupState:
        m_state = Resolving;
        break;
    case QAbstractSocket::ConnectingState:
        m_state = Connecting;
        break;
    case QAbstractSocket::ClosingState:
        m_state = Closing;
        break;
    default:
        break;
    }
}

void QtTcpClient::onReadyRead()
{
    if (m_state == Closed)
        return;
    const qint64 room = MaxBufferedBytes - m_buffer.size();
    if (m_socket.bytesAvailable() > room) {
        fail(ComponentError::ProtocolViolation, QStringLiteral("Peer sent more than %1 unread bytes").arg(MaxBufferedBytes));
        return;
    }
    m_buffer.append(m_socket.readAll());
    const qint64 waiting = m_buffer.size();
    post([this, waiting] { emit dataArrival(waiting); });
}

void QtTcpClient::onDisconnected()
{
    if (m_state == Closed || m_state == Error)
        return;
    // Whatever the peer sent before closing stays readable.
    m_buffer.append(m_socket.readAll().left(MaxBufferedBytes - m_buffer.size()));
    m_state = Closing;
    post([this] { emit closedByPeer(); });
}

void QtTcpClient::onErrorOccurred(QAbstractSocket::SocketError error)
{
    if (m_state == Closed || m_state == Error)
        return;
    // The peer closing is reported as closedByPeer, not as an error.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    fail(componentErrorFor(error), m_socket.errorString());
}

void QtTcpClient::fail(int number, const QString &description)
{
    m_state = Error;
    m_socket.abort();
    post([this, number, description] { emit this->error(number, description); });
}
