#pragma once

#include "IcmpEcho.h"
#include "ITargetProbe.h"

#include <QString>

#include <atomic>
#include <functional>

// The real probe: resolves the target's address, then sends one ICMP echo or
// makes one TCP connect. When ICMP sockets cannot be opened at all, the reason
// is handed to the reporter once; every ICMP probe still fails.
class SocketProbe final : public ITargetProbe
{
public:
    using Reporter = std::function<void(const QString &reason)>;

    // The default reporter writes a warning to the program's log output.
    explicit SocketProbe(Reporter reporter = {}, IcmpEcho icmp = IcmpEcho());

    bool check(const CItem &item) override;
    // Times the echo or the connect alone, not the name lookup before it.
    ProbeOutcome probe(const CItem &item) override;
    // A SocketProbeSession: probes without blocking, many at a time, and one
    // ICMP socket per address family for the whole cycle.
    std::unique_ptr<ProbeSession> openSession() override;

    static QString icmpUnavailableReason(int osError);

    // How long an echo waits for its reply and a connect for its answer;
    // 0 (the default): 10 s for an echo, the system's own time-out for a
    // connect.
    void setTimeoutMs(int timeoutMs) { m_timeoutMs = timeoutMs; }

private:
    void icmpUnavailable(int osError);

    Reporter m_report;
    IcmpEcho m_icmp;
    std::atomic<bool> m_reported{false};
    int m_timeoutMs = 0;
};
