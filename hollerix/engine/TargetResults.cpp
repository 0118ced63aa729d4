#include "TargetResults.h"

#include "CItemList.h"

#include <QHashFunctions>

#include <algorithm>
#include <functional>
#include <numeric>

namespace {

// What a target's equality compares, as one number: a target edited since
// its probe (but for a chance of one in 2^64) no longer matches.
size_t fingerprint(const CItem &item)
{
    const TargetChecks &checks = item.checks();
    return qHashMulti(qHashMulti(0, item.m_bLastOk, item.m_nKind, item.m_strAddress, item.m_nPort), checks.url,
                      checks.statuses, checks.caFile, checks.keyword, checks.keywordAbsent, checks.timeLimitMs,
                      checks.verifyCertificate, checks.certificateDays, checks.echoCount, checks.echoSpacingMs,
                      checks.maxLossPercent, checks.maxMedianMs);
}

} // namespace

void TargetResults::record(const CItemList &list, std::vector<ProbeOutcome> outcomes)
{
    clear();
    m_outcomes = std::move(outcomes);
    if (size_t(list.count()) != m_outcomes.size())
        return; // not this list's cycle
    m_targets.reserve(m_outcomes.size());
    m_contents.reserve(m_outcomes.size());
    for (const auto &item : list) {
        m_targets.push_back(item.get());
        m_contents.push_back(fingerprint(*item));
    }
    m_byAddress.resize(m_targets.size());
    std::iota(m_byAddress.begin(), m_byAddress.end(), quint32(0));
    std::sort(m_byAddress.begin(), m_byAddress.end(),
              [this](quint32 a, quint32 b) { return std::less<const CItem *>()(m_targets[a], m_targets[b]); });
}

const ProbeOutcome *TargetResults::find(const CItem &target) const
{
    const auto it = std::lower_bound(m_byAddress.begin(), m_byAddress.end(), &target,
                                     [this](quint32 i, const CItem *t) { return std::less<const CItem *>()(m_targets[i], t); });
    if (it == m_byAddress.end() || m_targets[*it] != &target || m_contents[*it] != fingerprint(target))
        return nullptr;
    return &m_outcomes[*it];
}

void TargetResults::clear()
{
    // Given back, not only emptied: a long list's arrays are large.
    std::vector<ProbeOutcome>().swap(m_outcomes);
    std::vector<const CItem *>().swap(m_targets);
    std::vector<size_t>().swap(m_contents);
    std::vector<quint32>().swap(m_byAddress);
}
