#include "StunClient.h"

#include "HostSpec.h"
#include "StunMessage.h"

#include "core/Scheduler.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QUdpSocket>

int StunClient::Retransmission::totalMs() const
{
    int at = 0;
    int rto = rtoMs;
    for (int n = 1; n < requests; ++n) {
        at += rto;
        rto *= 2;
    }
    return at + lastWaitFactor * rtoMs;
}

StunClient::StunClient(Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
{
    m_timer = m_scheduler.createTimer([this] { onTimer(); });
}

StunClient::~StunClient()
{
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
}

template<typename Notice>
void StunClient::post(Notice notice)
{
    // Results reach the caller on a later pass, never inside its own call
    // or a socket callback; those of a lookup dropped since are lost.
    const quint64 generation = m_generation;
    m_scheduler.post([this, generation, notice] {
        if (generation == m_generation)
            notice();
    });
}

void StunClient::lookup(const QStringList &servers)
{
    cancel();
    m_servers = servers;
    m_serverIndex = -1;
    m_reasons.clear();
    if (m_servers.isEmpty()) {
        post([this] { emit failed(QStringLiteral("no STUN server given")); });
        return;
    }
    nextServer();
}

void StunClient::cancel()
{
    ++m_generation;
    m_timer->stop();
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    m_socket.reset();
    m_step = Step::Idle;
}

void StunClient::nextServer()
{
    m_timer->stop();
    m_socket.reset();
    ++m_serverIndex;
    if (m_serverIndex >= m_servers.size()) {
        const QString reason = m_reasons.join(QStringLiteral("; "));
        m_step = Step::Idle;
        post([this, reason] { emit failed(reason); });
        return;
    }
    m_server = m_servers.at(m_serverIndex);
    m_strayReplies = 0;
    m_lastStray.clear();
    const HostSpec spec = HostSpec::parse(m_server, Stun::DefaultPort);
    if (!spec.isValid()) {
        serverFailed(spec.errorString());
        return;
    }
    m_port = spec.port();
    QHostAddress literal;
    if (literal.setAddress(spec.host())) {
        askAddress(literal);
        return;
    }
    m_step = Step::Resolving;
    const quint64 generation = m_generation;
    m_lookupId = QHostInfo::lookupHost(spec.host(), this, [this, generation](const QHostInfo &info) {
        if (generation == m_generation)
            resolved(info);
    });
}

void StunClient::resolved(const QHostInfo &info)
{
    m_lookupId = -1;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        serverFailed(info.errorString());
        return;
    }
    askAddress(info.addresses().constFirst());
}

void StunClient::askAddress(const QHostAddress &address)
{
    m_address = address;
    m_socket.reset(new QUdpSocket(this));
    // The mapping asked for is this machine's, never a proxy's.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (!m_socket->bind(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4, 0)) {
        serverFailed(m_socket->errorString());
        return;
    }
    connect(m_socket.get(), &QUdpSocket::readyRead, this, &StunClient::onReadyRead);
    m_step = Step::Waiting;
    // One transaction per server; its retransmissions carry the same id.
    m_transactionId = Stun::newTransactionId();
    m_sent = 0;
    m_rto = m_retransmission.rtoMs;
    sendRequest();
}

void StunClient::sendRequest()
{
    ++m_sent;
    // A send that fails (no route yet) is a datagram lost on the way: the
    // retransmissions and the time limit deal with it.
    m_socket->writeDatagram(Stun::bindingRequest(m_transactionId), m_address, m_port);
    if (m_sent < m_retransmission.requests) {
        m_timer->restart(m_rto);
        m_rto *= 2;
    } else {
        m_timer->restart(m_retransmission.lastWaitFactor * m_retransmission.rtoMs);
    }
}

void StunClient::onTimer()
{
    m_timer->stop();
    if (m_step != Step::Waiting)
        return;
    if (m_sent < m_retransmission.requests) {
        sendRequest();
        return;
    }
    QString why = QStringLiteral("no answer");
    if (m_strayReplies > 0)
        why = QStringLiteral("no usable answer (%1 unreadable: %2)").arg(m_strayReplies).arg(m_lastStray);
    serverFailed(why);
}

void StunClient::onReadyRead()
{
    while (m_socket && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram(1500);
        // Only the server asked may answer.
        if (!datagram.isValid() || datagram.senderPort() != m_port
            || !datagram.senderAddress().isEqual(m_address, QHostAddress::TolerantConversion)) {
            continue;
        }
        const Stun::BindingReply reply = Stun::readBindingReply(datagram.data(), m_transactionId);
        switch (reply.outcome) {
        case Stun::BindingReply::Outcome::NotOurs:
            ++m_strayReplies;
            m_lastStray = reply.reason;
            break;
        case Stun::BindingReply::Outcome::Mapped: {
            // The mapping is of the request's own family: one of the other
            // family cannot have seen it.
            const QAbstractSocket::NetworkLayerProtocol asked = m_address.protocol();
            if (reply.address.protocol() != asked) {
                serverFailed(asked == QAbstractSocket::IPv4Protocol
                                 ? QStringLiteral("XOR-MAPPED-ADDRESS of the IPv6 family for a request sent over IPv4")
                                 : QStringLiteral("XOR-MAPPED-ADDRESS of the IPv4 family for a request sent over IPv6"));
                return;
            }
            const QHostAddress address = reply.address;
            const quint16 port = reply.port;
            const QString server = m_server;
            finish();
            post([this, address, port, server] { emit found(address, port, server); });
            return;
        }
        case Stun::BindingReply::Outcome::Error:
            serverFailed(QStringLiteral("error %1 %2").arg(reply.errorCode).arg(reply.reason).trimmed());
            return;
        case Stun::BindingReply::Outcome::Unusable:
            serverFailed(reply.reason);
            return;
        }
    }
}

void StunClient::serverFailed(const QString &why)
{
    m_reasons.append(m_server + QStringLiteral(": ") + why);
    nextServer();
}

void StunClient::finish()
{
    m_timer->stop();
    m_socket.reset();
    m_step = Step::Idle;
}
