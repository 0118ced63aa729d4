#pragma once

#include "CItem.h"
#include "ProbeOutcome.h"

#include <unordered_map>
#include <vector>

class CItemList;

// Counts, for each target, the timed cycles in a row it has failed, and tells
// after each cycle which targets are to be reported failing (their count has
// reached the list's "alert after" number) and which have recovered (they
// had been reported and have answered as many timed cycles in a row as the
// list's "clear after" number asks). A target is known by its place in
// memory and its content: one edited or removed starts again from nothing.
class FailureStreaks
{
public:
    struct Found
    {
        // Rows of the list, in list order.
        std::vector<int> failed;
        std::vector<int> recovered;
    };

    // outcomes[i] is target i's, from a timed cycle over this list. An
    // alertAfter below 1 counts as 1: every failure is reported at once; a
    // clearAfter below 1 too: the first answer is a recovery.
    Found record(const CItemList &list, const std::vector<ProbeOutcome> &outcomes, qint32 alertAfter,
                 qint32 clearAfter = 1);

    // Failed timed cycles in a row of the target as it is now; 0 for one
    // not seen.
    int streak(const CItem &target) const;
    void clear() { m_entries.clear(); }

private:
    struct Entry
    {
        CItem content;
        int failures = 0;
        // Answers in a row since it was reported failing.
        int answers = 0;
        // Reported failing and not yet cleared.
        bool reported = false;
    };
    std::unordered_map<const CItem *, Entry> m_entries;
};
