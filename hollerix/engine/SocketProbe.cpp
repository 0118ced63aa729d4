#include "SocketProbe.h"

#include "CItem.h"
#include "TcpConnect.h"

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

bool SocketProbe::check(const CItem &item)
{
    return probe(item).ok;
}

ProbeOutcome SocketProbe::probe(const CItem &item)
{
    const auto address = HostResolver::resolve(HostResolver::splitHostPort(item.m_strAddress).host);
    if (!address)
        return ProbeOutcome::failure();

    if (item.isIcmp()) {
        const auto result = m_icmp.echo(*address);
        if (result.socketKind == IcmpEcho::SocketKind::None && !m_reported.exchange(true))
            m_report(icmpUnavailableReason(result.openError));
        return result.replied ? ProbeOutcome::success(result.rtt) : ProbeOutcome::failure();
    }
    std::chrono::microseconds elapsed{0};
    if (!TcpConnect::connectTo(*address, item.probedPort(), &elapsed))
        return ProbeOutcome::failure();
    return ProbeOutcome::success(elapsed);
}
