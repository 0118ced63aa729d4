#pragma once

class CItem;

// Decides whether one target answers right now. Called on the check worker
// thread; must not change the target.
class ITargetProbe
{
public:
    virtual ~ITargetProbe() = default;
    virtual bool check(const CItem &item) = 0;
};
