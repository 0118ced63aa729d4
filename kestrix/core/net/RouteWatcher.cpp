#include "RouteWatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// One question to the kernel on a socket of its own, read to its end.
class RouteQuery
{
public:
    RouteQuery()
    {
        m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (m_fd < 0)
            return;
        // The kernel answers at once; the limit only keeps a broken kernel
        // from holding the program.
        timeval limit{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~RouteQuery()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RouteQuery(const RouteQuery &) = delete;
    RouteQuery &operator=(const RouteQuery &) = delete;

    // Sends request and hands every answering message to take until the
    // end of a dump, an error or the single answer of a plain request.
    template<typename Take>
    bool ask(nlmsghdr *request, Take take)
    {
        if (m_fd < 0)
            return false;
        request->nlmsg_seq = ++m_seq;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(m_fd, request, request->nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) < 0)
            return false;
        const bool dump = request->nlmsg_flags & NLM_F_DUMP;
        std::vector<char> buffer(32768);
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            int left = int(n);
            for (auto *h = reinterpret_cast<nlmsghdr *>(buffer.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
                if (h->nlmsg_seq != m_seq)
                    continue;
                if (h->nlmsg_type == NLMSG_DONE)
                    return true;
                if (h->nlmsg_type == NLMSG_ERROR)
                    return false; // an error, or the acknowledgement of none: no answer
                take(h);
                if (!dump)
                    return true;
            }
        }
    }

private:
    int m_fd = -1;
    quint32 m_seq = 0;
};

struct Route
{
    QByteArray prefsrc;
    QByteArray gateway;
    int oif = 0;
    quint32 priority = 0;
    bool found = false;
};

QString textOf(int family, const QByteArray &raw)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (raw.isEmpty() || !::inet_ntop(family, raw.constData(), text, sizeof text))
        return {};
    return QString::fromLatin1(text);
}

// The main table's default route of family with the lowest metric.
Route defaultRoute(RouteQuery &query, int family)
{
    struct
    {
        nlmsghdr h;
        rtmsg r;
    } request{};
    request.h.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.h.nlmsg_type = RTM_GETROUTE;
    request.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.r.rtm_family = quint8(family);
    Route best;
    query.ask(&request.h, [&](nlmsghdr *h) {
        if (h->nlmsg_type != RTM_NEWROUTE)
            return;
        const auto *r = static_cast<const rtmsg *>(NLMSG_DATA(h));
        if (r->rtm_family != family || r->rtm_dst_len != 0 || r->rtm_type != RTN_UNICAST)
            return;
        if (r->rtm_flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN))
            return;
        Route route;
        quint32 table = r->rtm_table;
        int len = int(RTM_PAYLOAD(h));
        for (auto *a = RTM_RTA(r); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
            const QByteArray value(static_cast<const char *>(RTA_DATA(a)), int(RTA_PAYLOAD(a)));
            switch (a->rta_type) {
            case RTA_PREFSRC: route.prefsrc = value; break;
            case RTA_GATEWAY: route.gateway = value; break;
            case RTA_OIF: if (value.size() == 4) std::memcpy(&route.oif, value.constData(), 4); break;
            case RTA_PRIORITY: if (value.size() == 4) std::memcpy(&route.priority, value.constData(), 4); break;
            case RTA_TABLE: if (value.size() == 4) std::memcpy(&table, value.constData(), 4); break;
            default: break;
            }
        }
        if (table != RT_TABLE_MAIN)
            return;
        if (!best.found || route.priority < best.priority) {
            best = route;
            best.found = true;
        }
    });
    return best;
}

// The source the kernel picks towards destination ("ip route get").
QByteArray sourceTowards(RouteQuery &query, int family, const QByteArray &destination)
{
    struct
    {
        nlmsghdr h;
        rtmsg r;
        char attributes[64];
    } request{};
    request.h.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.h.nlmsg_type = RTM_GETROUTE;
    request.h.nlmsg_flags = NLM_F_REQUEST;
    request.r.rtm_family = quint8(family);
    request.r.rtm_dst_len = quint8(destination.size() * 8);
    auto *dst = reinterpret_cast<rtattr *>(reinterpret_cast<char *>(&request.h) + NLMSG_ALIGN(request.h.nlmsg_len));
    dst->rta_type = RTA_DST;
    dst->rta_len = quint16(RTA_LENGTH(destination.size()));
    std::memcpy(RTA_DATA(dst), destination.constData(), size_t(destination.size()));
    request.h.nlmsg_len = NLMSG_ALIGN(request.h.nlmsg_len) + RTA_ALIGN(dst->rta_len);
    QByteArray source;
    query.ask(&request.h, [&](nlmsghdr *h) {
        if (h->nlmsg_type != RTM_NEWROUTE)
            return;
        const auto *r = static_cast<const rtmsg *>(NLMSG_DATA(h));
        int len = int(RTM_PAYLOAD(h));
        for (auto *a = RTM_RTA(r); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
            if (a->rta_type == RTA_PREFSRC)
                source = QByteArray(static_cast<const char *>(RTA_DATA(a)), int(RTA_PAYLOAD(a)));
        }
    });
    return source;
}

// The first global address of family on interface index.
QByteArray addressOn(RouteQuery &query, int family, int index)
{
    struct
    {
        nlmsghdr h;
        ifaddrmsg a;
    } request{};
    request.h.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    request.h.nlmsg_type = RTM_GETADDR;
    request.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.a.ifa_family = quint8(family);
    QByteArray found;
    query.ask(&request.h, [&](nlmsghdr *h) {
        if (h->nlmsg_type != RTM_NEWADDR || !found.isEmpty())
            return;
        const auto *a = static_cast<const ifaddrmsg *>(NLMSG_DATA(h));
        if (a->ifa_family != family || int(a->ifa_index) != index || a->ifa_scope != RT_SCOPE_UNIVERSE)
            return;
        if (a->ifa_flags & (IFA_F_TENTATIVE | IFA_F_DADFAILED | IFA_F_DEPRECATED | IFA_F_SECONDARY))
            return;
        QByteArray local, address;
        int len = int(IFA_PAYLOAD(h));
        for (auto *r = IFA_RTA(a); RTA_OK(r, len); r = RTA_NEXT(r, len)) {
            const QByteArray value(static_cast<const char *>(RTA_DATA(r)), int(RTA_PAYLOAD(r)));
            if (r->rta_type == IFA_LOCAL)
                local = value;
            else if (r->rta_type == IFA_ADDRESS)
                address = value;
        }
        found = local.isEmpty() ? address : local;
    });
    return found;
}

QString sourceOfDefaultRoute(RouteQuery &query, int family)
{
    const Route route = defaultRoute(query, family);
    if (!route.found)
        return {};
    if (!route.prefsrc.isEmpty())
        return textOf(family, route.prefsrc);
    // An IPv4 gateway is on the link the route leaves by; the source the
    // kernel picks towards it is the route's own.
    if (family == AF_INET && !route.gateway.isEmpty()) {
        const QByteArray source = sourceTowards(query, family, route.gateway);
        if (!source.isEmpty())
            return textOf(family, source);
    }
    return textOf(family, addressOn(query, family, route.oif));
}

} // namespace

RouteWatcher::RouteWatcher(QObject *parent)
    : AddressWatcher(parent)
{
}

RouteWatcher::~RouteWatcher()
{
    stop();
}

QString RouteWatcher::currentAddress()
{
    RouteQuery query;
    const QString v4 = sourceOfDefaultRoute(query, AF_INET);
    return v4.isEmpty() ? sourceOfDefaultRoute(query, AF_INET6) : v4;
}

// The interface's stable address: addressOn() leaves out temporary ones
// (IFA_F_TEMPORARY is IFA_F_SECONDARY's bit), as well as tentative and
// deprecated ones.
QString RouteWatcher::currentIpv6Address()
{
    RouteQuery query;
    return sourceOfDefaultRoute(query, AF_INET6);
}

bool RouteWatcher::start(QString *why)
{
    if (m_fd >= 0)
        return true;
    m_fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_fd < 0) {
        if (why)
            *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    sockaddr_nl groups{};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE | RTMGRP_LINK;
    if (::bind(m_fd, reinterpret_cast<sockaddr *>(&groups), sizeof groups) != 0) {
        if (why)
            *why = QString::fromLocal8Bit(std::strerror(errno));
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &RouteWatcher::onReadable);
    // Asked after joining the groups, so no change falls between the two.
    m_address = currentAddress();
    m_ipv6 = currentIpv6Address();
    return true;
}

void RouteWatcher::stop()
{
    m_notifier.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void RouteWatcher::onReadable()
{
    // What the messages say is asked again as a whole: a burst of them
    // (an address and its routes) is one change, and an overrun (ENOBUFS)
    // loses nothing.
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == ENOBUFS)
            continue;
        if (n <= 0)
            break;
    }
    const QString ipv6 = currentIpv6Address();
    if (ipv6 != m_ipv6) {
        m_ipv6 = ipv6;
        emit ipv6AddressChanged(ipv6);
    }
    const QString now = currentAddress();
    if (now == m_address)
        return;
    m_address = now;
    emit addressChanged(now);
}
