#pragma once

#include <QByteArray>
#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QtGlobal>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// What a check of several echoes, or of an HTTP(S) answer, measured beyond
// the one flag and time.
struct ProbeMeasures : public QSharedData
{
    using Duration = std::chrono::microseconds;

    // Echoes sent and replies received.
    int sent = 0;
    int received = 0;
    // Of the replies' round-trip times; empty when none came back.
    std::optional<Duration> rttMin;
    std::optional<Duration> rttMedian;
    std::optional<Duration> rttMax;
    // The mean difference between one reply's time and the next's.
    std::optional<Duration> jitter;

    // The HTTP status of the last answer; 0 when none came.
    int httpStatus = 0;
    // HTTPS: when the first certificate of the chain to expire does, in
    // seconds since 1970, and the whole days left until then.
    std::optional<qint64> certificateExpiry;
    std::optional<qint64> certificateDays;

    // The share of echoes without a reply, 0 to 1.
    double loss() const { return sent > 0 ? double(sent - received) / sent : 0.0; }

    // The measures of a series of echoes from their round-trip times.
    static ProbeMeasures ofEchoes(int sent, std::vector<Duration> rtts);
};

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
        Rejected,    // an answer came that the check does not pass; detail
                     // says what failed ("status 503", "loss 50%")
    };

    // In an order that packs them: a window holds one for each of
    // hundreds of thousands of targets.
    bool ok = false;
    Reason reason = Reason::Timeout;
    // From the echo request sent to its reply, or from the connect call to
    // the established connection; name resolution is not counted. Empty for
    // a failed probe.
    std::optional<Duration> rtt;
    // For a local error: the system's words for it; for a rejected answer,
    // what failed.
    QByteArray detail;
    // Several echoes, or an HTTP(S) check; null for one echo or a connect.
    // One pointer: a window keeps an outcome for each target.
    QExplicitlySharedDataPointer<const ProbeMeasures> measures;

    void setMeasures(const ProbeMeasures &found) { measures.reset(new ProbeMeasures(found)); }

    // The target itself failed: not answered, and not for a local reason.
    bool targetFailed() const { return !ok && reason != Reason::LocalError; }
    bool localError() const { return !ok && reason == Reason::LocalError; }

    static ProbeOutcome failure(Reason reason = Reason::Timeout) { return {false, reason, std::nullopt, {}, {}}; }
    static ProbeOutcome success(Duration rtt) { return {true, Reason::None, rtt, {}, {}}; }
    static ProbeOutcome localFailure(const QByteArray &detail)
    {
        return {false, Reason::LocalError, std::nullopt, detail, {}};
    }
    static ProbeOutcome rejected(const QByteArray &what) { return {false, Reason::Rejected, std::nullopt, what, {}}; }
    // The reason of the probe failed with errno osError.
    static ProbeOutcome fromErrno(int osError);

    // "timeout", "unreachable", "refused", "no-such-name", "local-error",
    // "rejected"; empty for an answer.
    static QByteArray reasonName(Reason reason);
    // The reason as the results show it: what failed for a rejected answer,
    // else reasonName.
    QByteArray reasonText() const { return reason == Reason::Rejected ? detail : reasonName(reason); }
};
