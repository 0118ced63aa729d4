#pragma once

#include "CItem.h"
#include "CheckLog.h"
#include "ProbeOutcome.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <vector>

class CItemList;
class ITargetProbe;

// The probes of one check cycle and what follows each of them. Up to
// inFlight probes run at a time (1: one after another), and their results
// are committed in list order whatever order they end in: for target i, the
// all-succeeded flag, then its log line by the logging settings (with the
// round-trip time when asked for), then the commit hook. A probe that ends
// early waits for those before it, so the rows, the log and the output read
// the same for any inFlight.
//
// No more probes are in flight than the descriptors left allow
// (DescriptorLimit). A probe that still could not start (a local error) is
// no failure of its target: it leaves the all-succeeded flag as it is and
// writes no log line, which would tell of the target.
namespace CycleRunner {

// The most probes a cycle keeps in flight; each may hold a socket.
constexpr int maxInFlight = 512;

// The probes a cycle over the list keeps in flight: the list's
// m_nProbesInFlight, brought within 1 to maxInFlight.
int inFlightFor(const CItemList &list);

struct Settings
{
    int inFlight = 1;
    QByteArray logFile;
    // Read at every commit: a change during the cycle applies to the
    // following results.
    const std::atomic<qint32> *logMode = nullptr;
    // Each line gains the round-trip time (CheckLog::roundTripField).
    bool logRoundTrip = false;
    CheckLog::LocalTime clock;
};

struct Hooks
{
    // Target index's result, in list order; false stops the cycle.
    std::function<bool(size_t index, const ProbeOutcome &outcome)> commit;
    // Asked before each probe begins; true stops the cycle.
    std::function<bool()> abandoned;
    // Nothing is ready and the cycle is about to block on its probes.
    std::function<void()> beforeWait;
};

struct Result
{
    // No target failed; local errors do not count.
    bool allSucceeded = true;
    // Probes that could not start here.
    size_t localErrors = 0;
    // False when the cycle was stopped before its last commit.
    bool completed = true;
};

Result run(const std::vector<CItem> &targets, ITargetProbe &probe, const Settings &settings, const Hooks &hooks);

} // namespace CycleRunner
