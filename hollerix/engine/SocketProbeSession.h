#pragma once

#include "FileDescriptor.h"
#include "HostResolver.h"
#include "IHttpProbes.h"
#include "IcmpEcho.h"
#include "ProbeSession.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <poll.h>

// The real probes of one cycle, without blocking: TCP connects on
// non-blocking sockets, ICMP echoes over one channel per address family
// (opened on the cycle's first echo of that family, the kind of socket that
// works learnt then), host names looked up on threads of their own. As many
// probes as the cycle begins are in flight together; wait() multiplexes them
// with poll(). The round-trip time runs from the connect call to the
// established connection, or from the echo request to its reply; the name
// lookup is not counted. Each failure says why (ProbeOutcome::Reason): an
// ICMP "destination unreachable" ends its echo at once, and a socket that
// cannot be had here is a local error, not the target's failure.
//
// An ICMP target that asks for several echoes (TargetChecks) gets them on the
// same channel, spaced as it says, each with the echo time-out; its outcome
// carries the loss and the spread of the round-trip times, and it passes when
// the loss and the median stay within its limits. HTTP(S) targets go to
// HttpProbes (a module, loaded at the first), whose results wake the same
// poll(); without the module they are local errors.
class SocketProbeSession final : public ProbeSession
{
public:
    // Told when no ICMP socket of a family can be opened, with the errno.
    using IcmpUnavailable = std::function<void(int osError)>;

    // connectTimeoutMs 0: a connect takes the system's own time-out.
    SocketProbeSession(const IcmpEcho &icmp, IcmpUnavailable unavailable,
                       int echoTimeoutMs = IcmpEcho::defaultTimeoutMs, int connectTimeoutMs = 0);
    ~SocketProbeSession() override;

    void begin(size_t index, const CItem &item) override;
    void wait(const std::function<void()> &beforeBlocking) override;

private:
    using Clock = std::chrono::steady_clock;

    struct Connect
    {
        size_t index;
        FileDescriptor fd;
        Clock::time_point started;
        std::optional<Clock::time_point> deadline;
    };
    struct Echo
    {
        size_t index;
        int family;
        IcmpEcho::EchoKey key;
        Clock::time_point sent;
        Clock::time_point deadline;
        // One of a series of echoes (Series), not a probe of its own.
        bool inSeries = false;
    };
    // What an ICMP target asks of its echoes; the defaults are one echo
    // that passes on its reply.
    struct EchoLimits
    {
        qint32 count = 1;
        qint32 spacingMs = 1000;
        qint32 maxLossPercent = -1;
        qint32 maxMedianMs = 0;
        bool series = false;
    };
    struct Target
    {
        bool icmp;
        quint16 port;
        EchoLimits echoes;
    };
    struct Series
    {
        ResolvedAddress address;
        EchoLimits limits;
        int sent = 0;
        // Echoes that have ended: replied, unanswered or refused.
        int ended = 0;
        bool unreachable = false;
        std::vector<ProbeOutcome::Duration> rtts;
        Clock::time_point nextSend;
    };
    struct Lookups;

    void probe(size_t index, const Target &target, const ResolvedAddress &address);
    void beginConnect(size_t index, ResolvedAddress address, quint16 port);
    void beginEcho(size_t index, const ResolvedAddress &address, const EchoLimits &limits);
    bool sendEcho(size_t index, const ResolvedAddress &address, bool inSeries);
    void echoEnded(size_t index, bool inSeries, const ProbeOutcome &outcome);
    void sendDueEchoes();
    static ProbeOutcome seriesOutcome(const Series &series);
    IHttpProbes *http();
    void takeHttp();
    void beginLookup(size_t index, const Target &target, const QByteArray &host);
    IcmpEcho::Channel &channel(int family);
    bool hasEchoes(int family) const;
    void takeReplies(int family);
    void connectEnded(size_t position);
    void takeLookups();
    void expireEchoes();
    void expireConnects();
    std::optional<Clock::time_point> nextDeadline() const;

    const IcmpEcho &m_icmp;
    IcmpUnavailable m_unavailable;
    const std::chrono::milliseconds m_echoTimeout;
    const std::chrono::milliseconds m_connectTimeout;
    std::optional<IcmpEcho::Channel> m_channel4;
    std::optional<IcmpEcho::Channel> m_channel6;
    std::vector<Connect> m_connects;
    // In the order sent: with one time-out for all, the first is due first.
    std::vector<Echo> m_echoes;
    std::unordered_map<size_t, Series> m_series;
    std::unique_ptr<IHttpProbes> m_http;
    // Why the HTTP(S) module could not be loaded, once it failed.
    QByteArray m_httpUnavailable;
    std::shared_ptr<Lookups> m_lookups;
    std::unordered_map<size_t, Target> m_lookingUp;
    std::vector<pollfd> m_pollfds;
};
