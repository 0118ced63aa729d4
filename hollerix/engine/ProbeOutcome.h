#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <optional>

// What one probe found: whether the host answered and, when it did, how long
// the answer took; when it did not, why.
struct ProbeOutcome
{
    using Duration = std::chrono::microseconds;

    // Why a probe found no answer. LocalError is this machine's fault (no
    // descriptor, no socket of the kind): the target was never asked, so it
    // is no failure of the target's.
    enum class Reason : quint8 {
        None,        // answered
        Timeout,     // nothing came back in time
        Unreachable, // the network said the host cannot be reached
        Refused,     // the host refused the connection
        NoSuchName,  // the address names no host
        LocalError,  // the probe could not start here; detail says why
    };

    // In an order that packs them: a window holds one for each of
    // hundreds of thousands of targets.
    bool ok = false;
    Reason reason = Reason::Timeout;
    // From the echo request sent to its reply, or from the connect call to
    // the established connection; name resolution is not counted. Empty for
    // a failed probe.
    std::optional<Duration> rtt;
    // For a local error: the system's words for it.
    QByteArray detail;

    // The target itself failed: not answered, and not for a local reason.
    bool targetFailed() const { return !ok && reason != Reason::LocalError; }
    bool localError() const { return !ok && reason == Reason::LocalError; }

    static ProbeOutcome failure(Reason reason = Reason::Timeout) { return {false, reason, std::nullopt, {}}; }
    static ProbeOutcome success(Duration rtt) { return {true, Reason::None, rtt, {}}; }
    static ProbeOutcome localFailure(const QByteArray &detail) { return {false, Reason::LocalError, std::nullopt, detail}; }
    // The reason of the probe failed with errno osError.
    static ProbeOutcome fromErrno(int osError);

    // "timeout", "unreachable", "refused", "no-such-name", "local-error";
    // empty for an answer.
    static QByteArray reasonName(Reason reason);
};
