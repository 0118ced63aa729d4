#include "TargetResults.h"

#include "CItemList.h"

void TargetResults::record(const CItemList &list, const std::vector<ProbeOutcome> &outcomes)
{
    m_entries.clear();
    if (size_t(list.count()) != outcomes.size())
        return; // not this list's cycle
    m_entries.reserve(outcomes.size());
    for (int i = 0; i < list.count(); ++i)
        m_entries[&list.at(i)] = Entry{list.at(i), outcomes[size_t(i)]};
}

const ProbeOutcome *TargetResults::find(const CItem &target) const
{
    const auto it = m_entries.find(&target);
    if (it == m_entries.end() || it->second.content != target)
        return nullptr;
    return &it->second.outcome;
}
