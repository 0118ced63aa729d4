#pragma once

#include "CItem.h"
#include "ProbeOutcome.h"

#include <unordered_map>
#include <vector>

class CItemList;

// The outcome this run last found for each target of the list, so that a
// rebuilt view shows what was found rather than a stored flag, and nothing
// for a target not probed yet. A target is known by its place in memory and
// its content together: one edited since its probe, or removed, is no
// longer known.
class TargetResults
{
public:
    // outcomes[i] is target i's, from a cycle over this list; the targets
    // not in the cycle are forgotten.
    void record(const CItemList &list, const std::vector<ProbeOutcome> &outcomes);
    // Null when the target has not been probed as it is now.
    const ProbeOutcome *find(const CItem &target) const;
    void clear() { m_entries.clear(); }

private:
    struct Entry
    {
        CItem content;
        ProbeOutcome outcome;
    };
    std::unordered_map<const CItem *, Entry> m_entries;
};
