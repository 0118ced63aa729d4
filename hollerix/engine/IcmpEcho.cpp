// ICMP echo (RFC 792) and ICMPv6 echo (RFC 4443) over Linux datagram or raw
// sockets.
#include "IcmpEcho.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr quint8 icmpEchoRequest = 8;
constexpr quint8 icmpEchoReply = 0;
constexpr quint8 icmp6EchoRequest = 128;
constexpr quint8 icmp6EchoReply = 129;
constexpr quint8 icmpDestinationUnreachable = 3;
constexpr quint8 icmp6DestinationUnreachable = 1;
constexpr size_t ip6HeaderSize = 40;
constexpr int headerSize = 8;

std::atomic<quint32> nextSequence{1};

quint16 internetChecksum(const quint8 *data, size_t size)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += quint32(data[i]) << 8 | data[i + 1];
    if (size & 1)
        sum += quint32(data[size - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

void setRawFilter(int fd, bool v6)
{
    // Only echo replies and "destination unreachable" reach the socket;
    // the rest of the host's ICMP traffic is not copied to us.
    if (v6) {
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(icmp6EchoReply, &filter);
        ICMP6_FILTER_SETPASS(icmp6DestinationUnreachable, &filter);
        ::setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
    } else {
        icmp_filter filter{};
        filter.data = ~(1u << icmpEchoReply | 1u << icmpDestinationUnreachable);
        ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
}

// A datagram socket hands the ICMP errors its requests draw to its error
// queue only when asked to; they are how "unreachable" is learnt.
void askForErrors(int fd, bool v6)
{
    const int on = 1;
    if (v6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on);
    else
        ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
}

std::optional<quint16> boundIdentifier(int fd)
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return std::nullopt;
    if (local.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6 *>(&local)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in *>(&local)->sin_port);
}

// Where the ICMP message of a datagram read from an ICMP socket begins:
// behind the IP header where the socket hands that over. The offset, or
// nothing when the datagram is too short for an ICMP header.
std::optional<size_t> icmpOffset(const quint8 *data, size_t size, bool withIpHeader)
{
    size_t offset = 0;
    if (withIpHeader) {
        if (size < 20)
            return std::nullopt;
        offset = size_t(data[0] & 0x0F) * 4;
    }
    if (size < offset + headerSize)
        return std::nullopt;
    return offset;
}

} // namespace

IcmpEcho::IcmpEcho(SocketOpener opener)
    : m_open(opener ? std::move(opener) : SocketOpener([](int d, int t, int p) { return ::socket(d, t, p); }))
{
}

std::optional<IcmpEcho::EchoKey> IcmpEcho::replyKey(const quint8 *data, size_t size, bool withIpHeader, bool v6)
{
    const std::optional<size_t> offset = icmpOffset(data, size, withIpHeader);
    if (!offset)
        return std::nullopt;
    const quint8 *icmp = data + *offset;
    const quint8 expectedType = v6 ? icmp6EchoReply : icmpEchoReply;
    if (icmp[0] != expectedType || icmp[1] != 0)
        return std::nullopt;
    return EchoKey{quint16(icmp[4] << 8 | icmp[5]), quint16(icmp[6] << 8 | icmp[7])};
}

std::optional<IcmpEcho::EchoKey> IcmpEcho::requestKey(const quint8 *data, size_t size, bool v6)
{
    if (size < size_t(headerSize))
        return std::nullopt;
    if (data[0] != (v6 ? icmp6EchoRequest : icmpEchoRequest) || data[1] != 0)
        return std::nullopt;
    return EchoKey{quint16(data[4] << 8 | data[5]), quint16(data[6] << 8 | data[7])};
}

std::optional<IcmpEcho::EchoKey> IcmpEcho::unreachableKey(const quint8 *data, size_t size, bool withIpHeader,
                                                          bool v6)
{
    const std::optional<size_t> offset = icmpOffset(data, size, withIpHeader);
    if (!offset)
        return std::nullopt;
    const quint8 *icmp = data + *offset;
    if (icmp[0] != (v6 ? icmp6DestinationUnreachable : icmpDestinationUnreachable))
        return std::nullopt;
    // Behind the error's own header: the request's IP header, then the
    // first bytes of the request itself.
    size_t inner = *offset + headerSize;
    if (v6) {
        if (size < inner + ip6HeaderSize || data[inner + 6] != IPPROTO_ICMPV6)
            return std::nullopt;
        inner += ip6HeaderSize;
    } else {
        if (size < inner + 20 || (data[inner] >> 4) != 4 || data[inner + 9] != IPPROTO_ICMP)
            return std::nullopt;
        inner += size_t(data[inner] & 0x0F) * 4;
    }
    if (size < inner)
        return std::nullopt;
    return requestKey(data + inner, size - inner, v6);
}

bool IcmpEcho::isMatchingReply(const quint8 *data, size_t size, bool withIpHeader, bool v6, quint16 identifier,
                               quint16 sequence)
{
    const auto key = replyKey(data, size, withIpHeader, v6);
    return key && *key == EchoKey{identifier, sequence};
}

QByteArray IcmpEcho::payload()
{
    // Static text, the terminating NUL included: no allocation a request.
    return QByteArrayLiteral("Hi there!\0");
}

IcmpEcho::Channel IcmpEcho::openChannel(int family) const
{
    Channel channel;
    channel.m_v6 = family == AF_INET6;
    const int protocol = channel.m_v6 ? IPPROTO_ICMPV6 : IPPROTO_ICMP;
    channel.m_fd.reset(m_open(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
    channel.m_kind = SocketKind::Datagram;
    if (!channel.m_fd.isValid()) {
        channel.m_fd.reset(m_open(family, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
        channel.m_kind = SocketKind::Raw;
        if (!channel.m_fd.isValid()) {
            channel.m_kind = SocketKind::None;
            channel.m_openError = errno;
            return channel;
        }
        setRawFilter(channel.m_fd.get(), channel.m_v6);
        channel.m_processId = ::getpid();
        return channel;
    }
    askForErrors(channel.m_fd.get(), channel.m_v6);
    return channel;
}

std::optional<IcmpEcho::EchoKey> IcmpEcho::Channel::send(const ResolvedAddress &destination,
                                                         const std::function<bool(quint16)> &inUse)
{
    if (!m_fd.isValid())
        return std::nullopt;
    quint16 sequence = quint16(nextSequence.fetch_add(1));
    // With many requests in flight the 16-bit sequence can come round to
    // one still waiting for its reply: that one is skipped.
    for (int tries = 0; inUse && inUse(sequence) && tries < 0x10000; ++tries)
        sequence = quint16(nextSequence.fetch_add(1));
    // The kernel replaces the identifier of a datagram socket's requests with
    // the socket's own; a raw socket sends ours.
    const quint16 identifier = quint16(m_processId ^ (sequence << 7));

    const QByteArray data = payload();
    quint8 packet[headerSize + 10];
    packet[0] = m_v6 ? icmp6EchoRequest : icmpEchoRequest;
    packet[1] = 0;
    packet[2] = packet[3] = 0;
    packet[4] = quint8(identifier >> 8);
    packet[5] = quint8(identifier);
    packet[6] = quint8(sequence >> 8);
    packet[7] = quint8(sequence);
    std::memcpy(packet + headerSize, data.constData(), size_t(data.size()));
    if (!m_v6) {
        // ICMPv6 checksums are always filled in by the kernel.
        const quint16 sum = internetChecksum(packet, sizeof packet);
        packet[2] = quint8(sum >> 8);
        packet[3] = quint8(sum);
    }

    ssize_t sent;
    do
        sent = ::sendto(m_fd.get(), packet, sizeof packet, 0, destination.addr(), destination.length);
    while (sent < 0 && errno == EINTR);
    if (sent < 0)
        return std::nullopt;
    if (m_kind == SocketKind::Raw)
        return EchoKey{identifier, sequence};
    if (!m_boundIdentifier)
        m_boundIdentifier = boundIdentifier(m_fd.get());
    if (!m_boundIdentifier)
        return std::nullopt;
    return EchoKey{*m_boundIdentifier, sequence};
}

bool IcmpEcho::Channel::receive(std::optional<Answer> &answer)
{
    answer.reset();
    quint8 buffer[1500];
    const bool withIpHeader = m_kind == SocketKind::Raw && !m_v6;
    for (;;) {
        const ssize_t n = ::recv(m_fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n >= 0) {
            if (const auto key = replyKey(buffer, size_t(n), withIpHeader, m_v6))
                answer = Answer{*key, false};
            else if (const auto request = unreachableKey(buffer, size_t(n), withIpHeader, m_v6))
                answer = Answer{*request, true};
            return true;
        }
        if (errno == EINTR)
            continue;
        // A datagram socket reports the error an ICMP message brought as
        // the error of a read, and keeps the message in its error queue.
        return m_kind == SocketKind::Datagram && receiveError(answer);
    }
}

bool IcmpEcho::Channel::receiveError(std::optional<Answer> &answer)
{
    quint8 buffer[512];
    alignas(cmsghdr) char control[512];
    iovec part{buffer, sizeof buffer};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do
        n = ::recvmsg(m_fd.get(), &message, MSG_ERRQUEUE | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return false;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        const bool error = (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR)
            || (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR);
        if (!error)
            continue;
        sock_extended_err extended;
        std::memcpy(&extended, CMSG_DATA(c), sizeof extended);
        const bool fromNetwork = extended.ee_origin == SO_EE_ORIGIN_ICMP || extended.ee_origin == SO_EE_ORIGIN_ICMP6;
        const bool unreachable = extended.ee_type == (m_v6 ? icmp6DestinationUnreachable : icmpDestinationUnreachable);
        if (!fromNetwork || !unreachable)
            continue;
        if (const auto key = requestKey(buffer, size_t(n), m_v6))
            answer = Answer{*key, true};
    }
    return true;
}

IcmpEcho::Result IcmpEcho::echo(const ResolvedAddress &destination, int timeoutMs) const
{
    Result result;
    Channel channel = openChannel(destination.family() == AF_INET6 ? AF_INET6 : AF_INET);
    result.socketKind = channel.kind();
    result.openError = channel.openError();
    if (!channel.isOpen())
        return result;
    using Clock = std::chrono::steady_clock;
    const auto sent = Clock::now();
    const auto key = channel.send(destination);
    if (!key)
        return result;

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::optional<Answer> reply;
        while (channel.receive(reply)) {
            if (reply && reply->key == *key && reply->unreachable)
                return result;
            if (reply && reply->key == *key) {
                result.replied = true;
                result.rtt = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent);
                return result;
            }
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return result;
        pollfd pfd{channel.fd(), POLLIN, 0};
        const int ready = ::poll(&pfd, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return result;
    }
}
