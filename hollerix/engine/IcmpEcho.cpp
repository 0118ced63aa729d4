// ICMP echo (RFC 792) and ICMPv6 echo (RFC 4443) over Linux datagram or raw
// sockets.
#include "IcmpEcho.h"

#include "FileDescriptor.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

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
    // Only echo replies reach the socket; the rest of the host's ICMP
    // traffic is not copied to us.
    if (v6) {
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(icmp6EchoReply, &filter);
        ::setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
    } else {
        icmp_filter filter{};
        filter.data = ~(1u << icmpEchoReply);
        ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    }
}

quint16 boundIdentifier(int fd)
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return 0;
    if (local.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6 *>(&local)->sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in *>(&local)->sin_port);
}

} // namespace

IcmpEcho::IcmpEcho(SocketOpener opener)
    : m_open(opener ? std::move(opener) : SocketOpener([](int d, int t, int p) { return ::socket(d, t, p); }))
{
}

bool IcmpEcho::isMatchingReply(const quint8 *data, size_t size, bool withIpHeader, bool v6, quint16 identifier,
                               quint16 sequence)
{
    size_t offset = 0;
    if (withIpHeader) {
        if (size < 20)
            return false;
        offset = size_t(data[0] & 0x0F) * 4;
    }
    if (size < offset + headerSize)
        return false;
    const quint8 *icmp = data + offset;
    const quint8 expectedType = v6 ? icmp6EchoReply : icmpEchoReply;
    const quint16 replyId = quint16(icmp[4] << 8 | icmp[5]);
    const quint16 replySeq = quint16(icmp[6] << 8 | icmp[7]);
    return icmp[0] == expectedType && icmp[1] == 0 && replyId == identifier && replySeq == sequence;
}

QByteArray IcmpEcho::payload()
{
    return QByteArray("Hi there!", 10);
}

IcmpEcho::Result IcmpEcho::echo(const ResolvedAddress &destination, int timeoutMs) const
{
    Result result;
    const bool v6 = destination.family() == AF_INET6;
    const int domain = v6 ? AF_INET6 : AF_INET;
    const int protocol = v6 ? IPPROTO_ICMPV6 : IPPROTO_ICMP;

    FileDescriptor fd(m_open(domain, SOCK_DGRAM | SOCK_CLOEXEC, protocol));
    result.socketKind = SocketKind::Datagram;
    if (!fd.isValid()) {
        fd.reset(m_open(domain, SOCK_RAW | SOCK_CLOEXEC, protocol));
        result.socketKind = SocketKind::Raw;
        if (!fd.isValid()) {
            result.socketKind = SocketKind::None;
            result.openError = errno;
            return result;
        }
        setRawFilter(fd.get(), v6);
    }
    const bool raw = result.socketKind == SocketKind::Raw;

    const quint16 sequence = quint16(nextSequence.fetch_add(1));
    // The kernel replaces the identifier of a datagram socket's requests with
    // the socket's own; a raw socket sends ours.
    quint16 identifier = quint16(::getpid() ^ (sequence << 7));

    const QByteArray data = payload();
    quint8 packet[headerSize + 10];
    packet[0] = v6 ? icmp6EchoRequest : icmpEchoRequest;
    packet[1] = 0;
    packet[2] = packet[3] = 0;
    packet[4] = quint8(identifier >> 8);
    packet[5] = quint8(identifier);
    packet[6] = quint8(sequence >> 8);
    packet[7] = quint8(sequence);
    std::memcpy(packet + headerSize, data.constData(), size_t(data.size()));
    if (!v6) {
        // ICMPv6 checksums are always filled in by the kernel.
        const quint16 sum = internetChecksum(packet, sizeof packet);
        packet[2] = quint8(sum >> 8);
        packet[3] = quint8(sum);
    }

    using Clock = std::chrono::steady_clock;
    const auto sent = Clock::now();
    if (::sendto(fd.get(), packet, sizeof packet, 0, destination.addr(), destination.length) < 0)
        return result;
    if (!raw)
        identifier = boundIdentifier(fd.get());

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    quint8 buffer[1500];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return result;
        pollfd pfd{fd.get(), POLLIN, 0};
        const int ready = ::poll(&pfd, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return result;
        const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            // A datagram socket reports ICMP errors (unreachable and the
            // like) this way; the echo has failed.
            if (!raw)
                return result;
            continue;
        }
        if (isMatchingReply(buffer, size_t(n), raw && !v6, v6, identifier, sequence)) {
            result.replied = true;
            result.rtt = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent);
            return result;
        }
    }
}
