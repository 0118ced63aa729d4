#pragma once

#include "FileDescriptor.h"
#include "HostResolver.h"

#include <chrono>
#include <functional>
#include <optional>

#include <sys/types.h>

// ICMP echo requests and their replies (RFC 792, RFC 4443).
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

    // What a reply must carry to answer one request.
    struct EchoKey
    {
        quint16 identifier = 0;
        quint16 sequence = 0;
        friend bool operator==(EchoKey a, EchoKey b)
        {
            return a.identifier == b.identifier && a.sequence == b.sequence;
        }
    };

    // A packet taken from a channel that concerns one of our requests: its
    // echo reply, or the network's word that the destination cannot be
    // reached (an ICMP error that carries the request back).
    struct Answer
    {
        EchoKey key;
        bool unreachable = false;
    };

    // One ICMP socket of one address family, for many echoes: which kind of
    // socket may be opened is found out once, when the channel opens, and
    // every request after that goes out on the same socket. Non-blocking.
    class Channel
    {
    public:
        Channel() = default;

        SocketKind kind() const { return m_kind; }
        int openError() const { return m_openError; }
        bool isOpen() const { return m_fd.isValid(); }
        int fd() const { return m_fd.get(); }

        // Sends one request with the next sequence number that is not in
        // inUse (requests still waiting for their replies). Returns what its
        // reply must carry, or nothing when it could not be sent.
        std::optional<EchoKey> send(const ResolvedAddress &destination,
                                    const std::function<bool(quint16 sequence)> &inUse = {});
        // Takes one waiting packet or queued error without blocking. False
        // when none is waiting (or the socket failed); otherwise true, with
        // what it answers, if it answers one of ours.
        bool receive(std::optional<Answer> &answer);

    private:
        friend class IcmpEcho;

        bool receiveError(std::optional<Answer> &answer);

        FileDescriptor m_fd;
        SocketKind m_kind = SocketKind::None;
        int m_openError = 0;
        bool m_v6 = false;
        // A datagram socket's requests carry the socket's own identifier,
        // learnt after its first request.
        std::optional<quint16> m_boundIdentifier;
        // A raw socket's carry one made from the process's identifier, read
        // once when it opens rather than by a system call a request.
        pid_t m_processId = 0;
    };

    using SocketOpener = std::function<int(int domain, int type, int protocol)>;

    static constexpr int defaultTimeoutMs = 10000;

    // The opener stands in for ::socket(), so tests can refuse sockets.
    explicit IcmpEcho(SocketOpener opener = {});

    // Opens a channel for AF_INET or AF_INET6: a datagram socket, else a raw
    // one; kind() is None when neither may be opened.
    Channel openChannel(int family) const;

    // One echo on a socket of its own, waited for (blocking).
    Result echo(const ResolvedAddress &destination, int timeoutMs = defaultTimeoutMs) const;

    // The 10 bytes every request carries: "Hi there!" and its terminating NUL.
    static QByteArray payload();

    // The identifier and sequence of a received packet when it is an echo
    // reply; a raw IPv4 socket delivers it behind the IP header.
    static std::optional<EchoKey> replyKey(const quint8 *data, size_t size, bool withIpHeader, bool v6);
    // The identifier and sequence of the echo request that a received
    // "destination unreachable" carries back, when it carries one.
    static std::optional<EchoKey> unreachableKey(const quint8 *data, size_t size, bool withIpHeader, bool v6);
    // The same for an error queued on a datagram socket, whose data is the
    // request's own ICMP header.
    static std::optional<EchoKey> requestKey(const quint8 *data, size_t size, bool v6);
    // Whether a received packet is the echo reply to our request.
    static bool isMatchingReply(const quint8 *data, size_t size, bool withIpHeader, bool v6, quint16 identifier,
                                quint16 sequence);

private:
    SocketOpener m_open;
};
