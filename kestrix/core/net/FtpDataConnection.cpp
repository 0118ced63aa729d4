#include "FtpDataConnection.h"

#include "common/ByteText.h"

#include <QNetworkProxy>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Bytes queued on the data socket ahead of what the kernel has taken: the
// file's bytes not yet sent and, with TLS, those encrypted and not yet sent
// together, so that an upload holds this much of the file at most, whatever
// its size.
constexpr qint64 DataQueueBytes = 256 * 1024;
constexpr qint64 DataChunkBytes = 64 * 1024;

} // namespace

FtpDataConnection::FtpDataConnection(QObject *parent)
    : QObject(parent)
{
}

FtpDataConnection::~FtpDataConnection()
{
    abandon();
}

bool FtpDataConnection::openFile(const QString &localPath, QString *error)
{
    // The name's own bytes (ByteText): an 8-bit name is the file the page
    // was written to, never a re-encoding of it.
    const int fd = ::open(ByteText::encode(localPath).constData(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_file.setFileName(localPath); // for the messages
    if (m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    if (error)
        *error = m_file.errorString();
    return false;
}

void FtpDataConnection::open(const QHostAddress &address, quint16 port, const QSslConfiguration *tls,
                             const QString &peerName)
{
    if (tls) {
        m_tls = new QSslSocket(this);
        // Same configuration, and so the same session, as the control
        // connection: servers check that the data channel resumes it.
        m_tls->setSslConfiguration(*tls);
        m_tls->setPeerVerifyName(peerName);
        connect(m_tls, &QSslSocket::encrypted, this, &FtpDataConnection::fill);
        connect(m_tls, &QSslSocket::sslErrors, this, &FtpDataConnection::tlsErrors);
        // The encrypted bytes leaving make room in the queue, too.
        connect(m_tls, &QSslSocket::encryptedBytesWritten, this, &FtpDataConnection::fill);
        m_socket = m_tls;
    } else {
        m_socket = new QTcpSocket(this);
    }
    QTcpSocket *socket = m_socket;
    // Straight to the server, as the control connection: no proxy from the
    // environment.
    socket->setProxy(QNetworkProxy::NoProxy);
    connect(socket, &QAbstractSocket::connected, this, &FtpDataConnection::connected);
    connect(socket, &QAbstractSocket::errorOccurred, this, &FtpDataConnection::onError);
    connect(socket, &QAbstractSocket::disconnected, this, &FtpDataConnection::onDisconnected);
    connect(socket, &QAbstractSocket::bytesWritten, this, &FtpDataConnection::onBytesWritten);
    connect(socket, &QIODevice::readyRead, socket, [socket] { socket->readAll(); }); // nothing is expected on an upload
    socket->connectToHost(address, port);
}

void FtpDataConnection::startSending()
{
    m_sending = true;
    if (!m_tls)
        fill();
    else
        m_tls->startClientEncryption(); // after 150, as vsftpd expects
}

void FtpDataConnection::abandon()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
    m_sending = false;
    m_file.close();
}

qint64 FtpDataConnection::queuedBytes() const
{
    if (!m_socket)
        return 0;
    // A QSslSocket's own count is of the bytes not yet encrypted; the
    // encrypted ones wait in the socket beneath it.
    return m_socket->bytesToWrite() + (m_tls ? m_tls->encryptedBytesToWrite() : 0);
}

void FtpDataConnection::fill()
{
    if (!m_socket || !m_sending)
        return;
    while (queuedBytes() < DataQueueBytes && !m_file.atEnd()) {
        const QByteArray chunk = m_file.read(DataChunkBytes);
        if (chunk.isEmpty()) {
            emit fileFailed(QStringLiteral("Cannot read %1: %2").arg(m_file.fileName(), m_file.errorString()));
            return;
        }
        m_socket->write(chunk);
    }
    // Closing the data connection is what tells the server the file is
    // complete; with TLS, only once the encrypted bytes are out as well.
    if (m_file.atEnd() && queuedBytes() == 0 && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->disconnectFromHost();
}

void FtpDataConnection::onBytesWritten(qint64 bytes)
{
    if (!m_sending)
        return;
    m_bytesSent += bytes;
    emit progressed(m_bytesSent);
    // A TLS socket says this once the bytes are encrypted, before the
    // encrypted ones are queued beneath it: it is refilled when those leave.
    if (!m_tls)
        fill();
}

void FtpDataConnection::onError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::RemoteHostClosedError)
        return; // disconnected follows
    emit socketFailed(error, m_socket ? m_socket->errorString() : QString());
}

void FtpDataConnection::onDisconnected()
{
    const bool complete = m_sending && m_file.isOpen() && m_file.atEnd() && m_bytesSent == m_file.size();
    if (complete)
        emit finished();
    else
        emit closedEarly();
}
