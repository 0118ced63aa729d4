#pragma once

// Sends one RFC 2136 UPDATE to the zone's primary server: over UDP first,
// resent once, then over TCP when the reply came truncated or UDP got no
// answer (RFC 2136 section 6.2 allows either; a firewall may drop one).
// Everything runs on the event loop; no call blocks.

#include "DeferredDelete.h"
#include "DnsUpdateMessage.h"

#include "core/DnsNameClient.h"

#include <QHostAddress>
#include <QObject>

#include <memory>

class QTcpSocket;
class QUdpSocket;
class Scheduler;
class Timer;

class Rfc2136Client : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 53;
    // Time for an answer over UDP, per datagram.
    static constexpr int UdpWaitMs = 1500;
    static constexpr int UdpSends = 2;
    // Time for the whole exchange over TCP.
    static constexpr int TcpWaitMs = 8000;

    explicit Rfc2136Client(Scheduler &scheduler, QObject *parent = nullptr);
    ~Rfc2136Client() override;

    void update(const DnsNameRequest &request);
    void cancel();
    bool isBusy() const { return m_step != Step::Idle; }

signals:
    // Posted.
    void finished(const DnsNameOutcome &outcome);

private:
    enum class Step { Idle, Udp, Tcp };

    void sendUdp();
    void startTcp();
    void onUdpReadyRead();
    void onTcpReadyRead();
    void onTimer();
    void finish(const DnsNameOutcome &outcome);
    void dropSockets();

    Scheduler &m_scheduler;
    std::unique_ptr<Timer> m_timer;
    DeferredPtr<QUdpSocket> m_udp;
    DeferredPtr<QTcpSocket> m_tcp;
    DnsUpdateMessage m_message;
    Step m_step = Step::Idle;
    QHostAddress m_server;
    quint16 m_port = DefaultPort;
    int m_udpSent = 0;
    QByteArray m_tcpBuffer;
    quint64 m_generation = 0;
};
