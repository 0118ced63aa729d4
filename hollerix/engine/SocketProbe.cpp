#include "SocketProbe.h"

#include "CItem.h"
#include "SocketProbeSession.h"

#include <QDebug>
#include <QFile>

#include <cstring>
#include <unistd.h>

SocketProbe::SocketProbe(Reporter reporter, IcmpEcho icmp)
    : m_report(reporter ? std::move(reporter) : Reporter([](const QString &reason) { qWarning().noquote() << reason; }))
    , m_icmp(std::move(icmp))
{
}

QString SocketProbe::icmpUnavailableReason(int osError)
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
    QString current;
    if (range.open(QIODevice::ReadOnly))
        current = QString::fromLatin1(range.readAll().simplified());
    return QStringLiteral("ICMP targets cannot be checked: neither an ICMP datagram socket nor a raw socket "
                          "may be opened (%1). Allow this user's group %2 in the net.ipv4.ping_group_range "
                          "setting (now \"%3\"), for example with "
                          "sysctl -w net.ipv4.ping_group_range=\"0 2147483647\", or give the program CAP_NET_RAW.")
        .arg(QString::fromLocal8Bit(std::strerror(osError)), QString::number(::getgid()), current);
}

void SocketProbe::icmpUnavailable(int osError)
{
    if (!m_reported.exchange(true))
        m_report(icmpUnavailableReason(osError));
}

std::unique_ptr<ProbeSession> SocketProbe::openSession()
{
    return std::make_unique<SocketProbeSession>(
        m_icmp, [this](int osError) { icmpUnavailable(osError); },
        m_timeoutMs > 0 ? m_timeoutMs : IcmpEcho::defaultTimeoutMs, m_timeoutMs);
}

bool SocketProbe::check(const CItem &item)
{
    return probe(item).ok;
}

ProbeOutcome SocketProbe::probe(const CItem &item)
{
    // A session of one probe.
    std::optional<ProbeOutcome> result;
    const auto session = openSession();
    session->setFinished([&result](size_t, const ProbeOutcome &outcome) { result = outcome; });
    session->begin(0, item);
    while (!result)
        session->wait({});
    return *result;
}
