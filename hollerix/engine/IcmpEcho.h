#pragma once

#include "HostResolver.h"

#include <chrono>
#include <functional>

// One ICMP echo request and the wait for its reply (RFC 792, RFC 4443).
//
// Linux offers two ways for a program to send echo requests: the ICMP
// datagram ("ping") socket, open to the groups in net.ipv4.ping_group_range,
// and the raw socket, which needs CAP_NET_RAW. The datagram socket is tried
// first. Replies are matched by identifier and sequence number, so replies
// meant for another program never count.
class IcmpEcho
{
public:
    enum class SocketKind {
        None,
        Datagram,
        Raw,
    };

    struct Result
    {
        bool replied = false;
        SocketKind socketKind = SocketKind::None;
        // errno of the failed raw socket when no socket could be opened.
        int openError = 0;
        // From the request sent to its reply's arrival, when it replied.
        std::chrono::microseconds rtt{0};
    };

    using SocketOpener = std::function<int(int domain, int type, int protocol)>;

    static constexpr int defaultTimeoutMs = 10000;

    // The opener stands in for ::socket(), so tests can refuse sockets.
    explicit IcmpEcho(SocketOpener opener = {});

    Result echo(const ResolvedAddress &destination, int timeoutMs = defaultTimeoutMs) const;

    // The 10 bytes every request carries: "Hi there!" and its terminating NUL.
    static QByteArray payload();

    // Whether a received packet is the echo reply to our request; a raw IPv4
    // socket delivers it behind the IP header.
    static bool isMatchingReply(const quint8 *data, size_t size, bool withIpHeader, bool v6, quint16 identifier,
                                quint16 sequence);

private:
    SocketOpener m_open;
};
