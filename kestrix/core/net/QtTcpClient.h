#pragma once

#include "core/TcpClient.h"

#include <QByteArray>
#include <QTcpSocket>

// TcpClient on QTcpSocket. The state numbers follow the Winsock control
// the program was written against, so that "not 0" keeps meaning "Close
// before reuse": a socket the peer closed, or one that failed, stays in
// Closing or Error until close() is called.
class QtTcpClient : public TcpClient
{
    Q_OBJECT
public:
    enum SocketState { Closed = 0, Resolving = 4, Connecting = 6, Connected = 7, Closing = 8, Error = 9 };

    // Received bytes are kept until read, up to this bound; a peer that
    // sends more is cut off with an error notice.
    static constexpr qint64 MaxBufferedBytes = 64 * 1024;

    explicit QtTcpClient(QObject *parent = nullptr);
    ~QtTcpClient() override;

    int state() const override { return m_state; }
    QString remoteHost() const override { return m_remoteHost; }
    QString localAddress() const override;
    qint64 bytesAvailable() const override { return m_buffer.size(); }

    CallResult connectToHost(const QString &host, int port) override;
    void close() override;
    quint8 readByte() override;

private:
    void onSocketStateChanged(QAbstractSocket::SocketState state);
    void onReadyRead();
    void onDisconnected();
    void onErrorOccurred(QAbstractSocket::SocketError error);
    void fail(int number, const QString &description);
    template<typename Notice>
    void post(Notice notice);

    QTcpSocket m_socket;
    QByteArray m_buffer;
    QString m_remoteHost;
    int m_state = Closed;
    // Bumped by close() and connectToHost(): notices of an earlier
    // connection that are still queued are dropped.
    quint64 m_generation = 0;
    bool m_failed = false;
};
