#pragma once

#include "CItem.h"
#include "ProbeOutcome.h"

#include <QtGlobal>

#include <vector>

class CItemList;

// The outcome this run last found for each target of the list, so that a
// rebuilt view shows what was found rather than a stored flag, and nothing
// for a target not probed yet. A target is known by its place in memory and
// its content together: one edited since its probe, or removed, is no
// longer known. Held in flat arrays (a few words a target), as a window may
// show hundreds of thousands of them.
class TargetResults
{
public:
    // outcomes[i] is target i's, from a cycle over this list; the targets
    // not in the cycle are forgotten.
    void record(const CItemList &list, std::vector<ProbeOutcome> outcomes);
    // Null when the target has not been probed as it is now.
    const ProbeOutcome *find(const CItem &target) const;
    // The last cycle's outcomes as recorded, in the cycle's order, also
    // when they were not this list's.
    const std::vector<ProbeOutcome> &outcomes() const { return m_outcomes; }
    void clear();

private:
    std::vector<ProbeOutcome> m_outcomes;
    // Target i as it was probed, where it was and a fingerprint of what it
    // held (a copy would cost as much again as the list); empty when the
    // outcomes were not this list's.
    std::vector<const CItem *> m_targets;
    std::vector<size_t> m_contents;
    // The indices of m_targets, ordered by address for the look-up.
    std::vector<quint32> m_byAddress;
};
