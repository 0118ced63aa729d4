#pragma once

#include "CItem.h"

#include <QByteArray>

#include <memory>
#include <vector>

// The target list with every monitor setting; the whole content of a list
// file. The list owns its targets and keeps them in the order they were added.
class CItemList
{
public:
    enum LogMode : qint32 {
        logNever = 0,
        logOnFailure = 1,
        logAlways = 2,
    };

    CItemList() = default;
    CItemList(const CItemList &other);
    CItemList &operator=(const CItemList &other);
    CItemList(CItemList &&) = default;
    CItemList &operator=(CItemList &&) = default;
    ~CItemList() = default;

    QByteArray m_strLogFile;
    qint32 m_nLogMode = logNever;
    qint32 m_bPopupAlert = 1;
    QByteArray m_strSoundFile;
    QByteArray m_strExecuteCommand;
    qint32 m_nPeriod = 15;
    qint32 m_bStartAutomatically = 0;

    // Settings the original list file has no place for; they are stored
    // behind it (ListExtension), and only when one differs from its default.
    // The alerts of a timed cycle come once a target has failed this many
    // timed cycles in a row (below 1 counts as 1).
    qint32 m_nAlertAfter = 1;
    // A timed cycle in which a target that had been reported failing
    // answers again gives a notice (popup and command).
    qint32 m_bNotifyRecovery = 0;
    // Every log line gains the round-trip time as a last field.
    qint32 m_bLogRtt = 0;
    // How many targets a cycle checks at a time (1: one after another). A
    // value outside 1 to CycleRunner::maxInFlight is kept as it was read;
    // the cycle takes the nearest of those bounds.
    qint32 m_nProbesInFlight = 1;
    // A target reported failing gives its recovery notice once it has
    // answered this many timed cycles in a row (below 1 counts as 1).
    qint32 m_nClearAfter = 1;

    using Items = std::vector<std::unique_ptr<CItem>>;

    // Appends at the tail and returns the target now owned by the list.
    CItem *append(std::unique_ptr<CItem> item);
    CItem *append(const CItem &item) { return append(std::make_unique<CItem>(item)); }
    // Finds the given target and removes (and deletes) it; false when it is
    // not in this list.
    bool remove(const CItem *item);
    int indexOf(const CItem *item) const;

    int count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    CItem &at(int i) { return *m_items.at(size_t(i)); }
    const CItem &at(int i) const { return *m_items.at(size_t(i)); }

    // Head-to-tail iteration over the targets.
    Items::const_iterator begin() const { return m_items.begin(); }
    Items::const_iterator end() const { return m_items.end(); }

    // Same settings and the same targets in the same order.
    bool sameContent(const CItemList &other) const;
    // A fingerprint of what sameContent compares: two lists of the same
    // content have the same one, and lists that differ (but for a chance of
    // one in 2^256) do not. Kept where a whole copy would be too large.
    QByteArray contentDigest() const;

private:
    Items m_items;
};
