#pragma once

#include "ProbeOutcome.h"

#include <memory>

class CItem;
class ProbeSession;

// Decides whether one target answers right now. Called on the check worker
// thread; must not change the target.
class ITargetProbe
{
public:
    virtual ~ITargetProbe() = default;
    virtual bool check(const CItem &item) = 0;
    // The same check with its round-trip time. A probe that cannot time the
    // exchange itself is timed from the outside, resolution included.
    virtual ProbeOutcome probe(const CItem &item);

    // The probes of one cycle. This one runs probe() on one target after
    // another; a probe that can keep several in flight has a session of its
    // own.
    virtual std::unique_ptr<ProbeSession> openSession();
};
