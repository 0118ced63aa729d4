/*
 * Picks a wait from the outcome's kind and the failure count alone; no state is kept between
 * calls.
 */
#include "DnsRetry.h"

#include <algorithm>

namespace {

qint64 doubling(qint64 first, qint64 cap, int failures)
{
    qint64 delay = first;
    // Stopping at the cap keeps a large count from overflowing; a sixth failure from 1 minute
    // reaches 32, cut to 30 below.
    for (int i = 1; i < failures && delay < cap; ++i)
        delay *= 2;
    return std::min(delay, cap);
}

} // namespace

namespace DnsRetry {

qint64 delayMs(DnsNameOutcome::Kind kind, int failures)
{
    switch (kind) {
    case DnsNameOutcome::Updated:
    case DnsNameOutcome::Unchanged:
    case DnsNameOutcome::Fatal:
        return -1;
    case DnsNameOutcome::ServerTrouble:
        // The sixth failure waits 16 hours, the seventh the full day.
        return doubling(30 * Minute, 24 * 60 * Minute, failures);
    case DnsNameOutcome::Failed:
    case DnsNameOutcome::Unreachable:
        return doubling(Minute, 30 * Minute, failures);
    }
    return -1;
}

} // namespace DnsRetry
