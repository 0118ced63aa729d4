#include "Rfc2136Client.h"

#include "HostSpec.h"
#include "ProtocolText.h"

#include "core/Scheduler.h"

#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUdpSocket>

namespace {

// A DNS message over TCP is at most 65,535 bytes behind its length.
constexpr int MaxTcpMessage = 65535;

} // namespace

Rfc2136Client::Rfc2136Client(Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
{
    m_timer = m_scheduler.createTimer([this] { onTimer(); });
}

Rfc2136Client::~Rfc2136Client() = default;

void Rfc2136Client::update(const DnsNameRequest &request)
{
    cancel();
    const HostSpec spec = HostSpec::parse(request.server, DefaultPort);
    QHostAddress server;
    // The server is the zone's primary, written as an address: looking its
    // name up would ask the DNS that is about to change.
    if (!spec.isValid() || !server.setAddress(spec.host())) {
        finish({DnsNameOutcome::Failed,
                QStringLiteral("the server must be an address, with a port when not 53: \"%1\"")
                    .arg(ProtocolText::displayText(request.server.toUtf8()))});
        return;
    }
    if (!m_message.build(request, quint16(QRandomGenerator::system()->bounded(65536)))) {
        finish({DnsNameOutcome::Failed, m_message.error()});
        return;
    }
    m_server = server;
    m_port = spec.port();
    m_udp.reset(new QUdpSocket(this));
    m_udp->setProxy(QNetworkProxy::NoProxy);
    connect(m_udp.get(), &QUdpSocket::readyRead, this, &Rfc2136Client::onUdpReadyRead);
    m_step = Step::Udp;
    m_udpSent = 0;
    sendUdp();
}

void Rfc2136Client::cancel()
{
    ++m_generation;
    m_timer->stop();
    dropSockets();
    m_step = Step::Idle;
}

void Rfc2136Client::dropSockets()
{
    if (m_udp)
        m_udp->abort();
    m_udp.reset();
    if (m_tcp)
        m_tcp->abort();
    m_tcp.reset();
    m_tcpBuffer.clear();
}

void Rfc2136Client::sendUdp()
{
    ++m_udpSent;
    if (m_message.wire().size() > 512) {
        startTcp();
        return;
    }
    m_udp->writeDatagram(m_message.wire(), m_server, m_port);
    m_timer->restart(UdpWaitMs);
}

void Rfc2136Client::startTcp()
{
    if (m_udp)
        m_udp->abort();
    m_udp.reset();
    m_step = Step::Tcp;
    m_tcp.reset(new QTcpSocket(this));
    m_tcp->setProxy(QNetworkProxy::NoProxy);
    connect(m_tcp.get(), &QTcpSocket::connected, this, [this] {
        const QByteArray &wire = m_message.wire();
        QByteArray framed;
        framed.append(char(wire.size() >> 8)).append(char(wire.size() & 0xFF)).append(wire);
        m_tcp->write(framed);
    });
    connect(m_tcp.get(), &QTcpSocket::readyRead, this, &Rfc2136Client::onTcpReadyRead);
    connect(m_tcp.get(), &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        const QString why = m_tcp->errorString();
        finish({DnsNameOutcome::Unreachable, QStringLiteral("no answer from %1 over UDP, and over TCP: %2")
                                                 .arg(m_server.toString(), why)});
    });
    m_tcp->connectToHost(m_server, m_port);
    m_timer->restart(TcpWaitMs);
}

void Rfc2136Client::onUdpReadyRead()
{
    while (m_udp && m_udp->hasPendingDatagrams()) {
        QHostAddress from;
        quint16 fromPort = 0;
        QByteArray datagram(int(qMax<qint64>(0, m_udp->pendingDatagramSize())), Qt::Uninitialized);
        const qint64 n = m_udp->readDatagram(datagram.data(), datagram.size(), &from, &fromPort);
        if (n < 0)
            continue;
        datagram.truncate(int(n));
        // Only the server asked answers; anything else is ignored.
        if (fromPort != m_port || !from.isEqual(m_server, QHostAddress::ConvertV4MappedToIPv4))
            continue;
        const DnsUpdateMessage::ReplyCheck check = m_message.check(datagram);
        if (!check.isReplyToThis)
            continue;
        if (check.truncated) {
            startTcp();
            return;
        }
        finish(check.outcome);
        return;
    }
}

void Rfc2136Client::onTcpReadyRead()
{
    m_tcpBuffer += m_tcp->readAll();
    if (m_tcpBuffer.size() < 2)
        return;
    const int length = (quint8(m_tcpBuffer[0]) << 8) | quint8(m_tcpBuffer[1]);
    if (m_tcpBuffer.size() > 2 + MaxTcpMessage) {
        finish({DnsNameOutcome::Failed, QStringLiteral("the server's reply cannot be read")});
        return;
    }
    if (m_tcpBuffer.size() < 2 + length)
        return;
    const DnsUpdateMessage::ReplyCheck check = m_message.check(m_tcpBuffer.mid(2, length));
    if (!check.isReplyToThis) {
        finish({DnsNameOutcome::Failed, QStringLiteral("the server answered another message")});
        return;
    }
    finish(check.outcome);
}

void Rfc2136Client::onTimer()
{
    if (m_step == Step::Udp) {
        if (m_udpSent < UdpSends)
            sendUdp();
        else
            startTcp();
        return;
    }
    if (m_step == Step::Tcp)
        finish({DnsNameOutcome::Unreachable,
                QStringLiteral("no answer from %1 within %2 s").arg(m_server.toString()).arg((UdpWaitMs * UdpSends + TcpWaitMs) / 1000)});
}

void Rfc2136Client::finish(const DnsNameOutcome &outcome)
{
    m_timer->stop();
    dropSockets();
    m_step = Step::Idle;
    const quint64 generation = ++m_generation;
    m_scheduler.post([this, generation, outcome] {
        if (generation == m_generation)
            emit finished(outcome);
    });
}
