#pragma once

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

    // The probes of one cycle. This one runs check() on one target after
    // another; a probe that can keep several in flight has a session of its
    // own.
    virtual std::unique_ptr<ProbeSession> openSession();
};
