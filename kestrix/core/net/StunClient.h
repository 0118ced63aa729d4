#pragma once

// STUN Binding client over UDP, RFC 8489: asks each server in turn for the
// address and port its request arrived from (XOR-MAPPED-ADDRESS).

#include "DeferredDelete.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QStringList>

#include <memory>

class QHostInfo;
class QUdpSocket;
class Scheduler;
class Timer;

class StunClient : public QObject
{
    Q_OBJECT
public:
    // RFC 8489 section 6.2.1: the request is sent again after RTO, and RTO
    // doubles after each send, up to Rc requests; after the last one the
    // client waits Rm times the first RTO. The RFC's defaults (500 ms, 7,
    // 16) give up after 39.5 s on one server. Here a desktop user waits on
    // the first publication, a second server may follow, and the question
    // is asked again at the user's interval anyway: five requests and a
    // last wait of eight RTOs give up after 11.5 s (sends at 0, 0.5, 1.5,
    // 3.5 and 7.5 s). A path that lost five datagrams in a row is not
    // likely to carry a sixth.
    struct Retransmission
    {
        int rtoMs = 500;
        int requests = 5;       // Rc
        int lastWaitFactor = 8; // Rm
        // When the last server's wait ends, from its first request.
        int totalMs() const;
    };

    explicit StunClient(Scheduler &scheduler, QObject *parent = nullptr);
    ~StunClient() override;

    const Retransmission &retransmission() const { return m_retransmission; }

    // Each server as "host", "host:port", "[v6]:port" or a bare IPv6
    // address; without a port, 3478. A lookup under way is dropped.
    void lookup(const QStringList &servers);
    void cancel();
    bool isBusy() const { return m_step != Step::Idle; }

signals:
    // Posted: the mapped address a server saw, and the server as written.
    void found(const QHostAddress &address, quint16 port, const QString &server);
    // Posted: no server gave an address; the reasons, server by server.
    void failed(const QString &reason);

private:
    enum class Step { Idle, Resolving, Waiting };

    void nextServer();
    void resolved(const QHostInfo &info);
    void askAddress(const QHostAddress &address);
    void sendRequest();
    void onTimer();
    void onReadyRead();
    void serverFailed(const QString &why);
    void finish();
    template<typename Notice>
    void post(Notice notice);

    Scheduler &m_scheduler;
    Retransmission m_retransmission;
    std::unique_ptr<Timer> m_timer;
    DeferredPtr<QUdpSocket> m_socket;

    Step m_step = Step::Idle;
    quint64 m_generation = 0;
    QStringList m_servers;
    int m_serverIndex = -1;
    QString m_server;           // as written
    quint16 m_port = 0;
    QHostAddress m_address;     // resolved
    int m_lookupId = -1;
    QByteArray m_transactionId;
    int m_sent = 0;
    int m_rto = 0;
    int m_strayReplies = 0;     // datagrams that were no answer to the request
    QString m_lastStray;
    QStringList m_reasons;
};
