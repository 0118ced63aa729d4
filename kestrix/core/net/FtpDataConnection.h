#pragma once

// The data connection of one FTP upload: opens to the port passive mode
// named, sends the file once the control connection says go, and reports
// how far it got. The control steps (QtFtpClient) decide what a report
// means for the transfer; this side knows nothing of replies.

#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QString>

class FtpDataConnection : public QObject
{
    Q_OBJECT
public:
    explicit FtpDataConnection(QObject *parent = nullptr);
    ~FtpDataConnection() override;

    // The file sent; false with the reason when it cannot be read.
    bool openFile(const QString &localPath, QString *error);
    QString fileName() const { return m_file.fileName(); }

    // Opens the connection, plain or (with tls) as a TLS client that
    // resumes the control connection's session and checks peerName.
    void open(const QHostAddress &address, quint16 port, const QSslConfiguration *tls, const QString &peerName);
    // The server is ready for the data: the bytes go out (after the TLS
    // handshake, when there is one). Closing the connection marks the end.
    void startSending();
    // Drops the connection at once and closes the file; nothing is
    // reported any more.
    void abandon();

    // The server's certificate on a TLS connection, and the answer to its
    // complaints when the client accepts them.
    QSslCertificate peerCertificate() const { return m_tls ? m_tls->peerCertificate() : QSslCertificate(); }
    void ignoreTlsErrors()
    {
        if (m_tls)
            m_tls->ignoreSslErrors();
    }

    qint64 bytesSent() const { return m_bytesSent; }
    // Bytes queued in the sockets ahead of what the kernel has taken.
    qint64 queuedBytes() const;

signals:
    void connected();
    // The count of the file's bytes that have left so far.
    void progressed(qint64 bytesSent);
    // Every byte of the file has gone out and the connection is closed.
    void finished();
    // The connection closed before the whole file had gone out.
    void closedEarly();
    void socketFailed(QAbstractSocket::SocketError error, const QString &text);
    void fileFailed(const QString &description);
    void tlsErrors(const QList<QSslError> &errors);

private:
    void fill();
    void onBytesWritten(qint64 bytes);
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);

    QTcpSocket *m_socket = nullptr;
    QSslSocket *m_tls = nullptr; // m_socket, when TLS is used
    QFile m_file;
    qint64 m_bytesSent = 0;
    bool m_sending = false;
};
