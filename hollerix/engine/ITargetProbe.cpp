#include "ITargetProbe.h"

ProbeOutcome ITargetProbe::probe(const CItem &item)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    if (!check(item))
        return ProbeOutcome::failure();
    return ProbeOutcome::success(std::chrono::duration_cast<ProbeOutcome::Duration>(Clock::now() - start));
}
