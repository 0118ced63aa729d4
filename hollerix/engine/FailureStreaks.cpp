#include "FailureStreaks.h"

#include "CItemList.h"

#include <algorithm>
#include <limits>

FailureStreaks::Found FailureStreaks::record(const CItemList &list, const std::vector<ProbeOutcome> &outcomes,
                                             qint32 alertAfter, qint32 clearAfter)
{
    Found found;
    if (size_t(list.count()) != outcomes.size())
        return found; // not this list's cycle
    const int threshold = std::max<qint32>(alertAfter, 1);
    const int clearance = std::max<qint32>(clearAfter, 1);
    std::unordered_map<const CItem *, Entry> next;
    next.reserve(outcomes.size());
    for (int i = 0; i < list.count(); ++i) {
        const CItem &target = list.at(i);
        Entry entry{target};
        const auto old = m_entries.find(&target);
        if (old != m_entries.end() && old->second.content == target)
            entry = old->second;
        const ProbeOutcome &outcome = outcomes[size_t(i)];
        if (outcome.localError()) {
            // Not checked this time: neither a failure nor an answer.
        } else if (outcome.ok) {
            entry.failures = 0;
            if (entry.reported && ++entry.answers >= clearance) {
                found.recovered.push_back(i);
                entry.reported = false;
                entry.answers = 0;
            }
        } else {
            entry.answers = 0;
            if (entry.failures < std::numeric_limits<int>::max())
                ++entry.failures;
            if (entry.failures >= threshold) {
                found.failed.push_back(i);
                entry.reported = true;
            }
        }
        next[&target] = entry;
    }
    // Targets no longer in the list are forgotten.
    m_entries = std::move(next);
    return found;
}

int FailureStreaks::streak(const CItem &target) const
{
    const auto it = m_entries.find(&target);
    return it != m_entries.end() && it->second.content == target ? it->second.failures : 0;
}
