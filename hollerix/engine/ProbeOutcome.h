#pragma once

#include <chrono>
#include <optional>

// What one probe found: whether the host answered and, when it did, how long
// the answer took.
struct ProbeOutcome
{
    using Duration = std::chrono::microseconds;

    bool ok = false;
    // From the echo request sent to its reply, or from the connect call to
    // the established connection; name resolution is not counted. Empty for
    // a failed probe.
    std::optional<Duration> rtt;

    static ProbeOutcome failure() { return {}; }
    static ProbeOutcome success(Duration rtt) { return {true, rtt}; }
};
