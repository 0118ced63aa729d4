#pragma once

#include "ComponentTypes.h"

#include <QObject>

// The plain TCP client component, used for the address probe's held
// connection and for the time server.
class TcpClient : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~TcpClient() override = default;

    // 0 = closed; anything else = open or opening.
    virtual int state() const = 0;
    virtual QString remoteHost() const = 0;
    // The local address of the connected socket as text (dotted for IPv4).
    virtual QString localAddress() const = 0;
    virtual qint64 bytesAvailable() const = 0;

    // host may carry its own port ("host:port", "[v6]:port"), which wins
    // over port. May fail at once.
    virtual CallResult connectToHost(const QString &host, int port) = 0;
    virtual void close() = 0;
    // The next received byte; 0 when nothing is waiting.
    virtual quint8 readByte() = 0;

signals:
    void connected();
    void dataArrival(qint64 bytesWaiting);
    void closedByPeer();
    void error(int number, const QString &description);
};
