#pragma once

#include "ProbeOutcome.h"

class CItem;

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
};
