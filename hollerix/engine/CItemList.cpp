#include "CItemList.h"

#include <QCryptographicHash>

#include <algorithm>

CItemList::CItemList(const CItemList &other)
    : m_strLogFile(other.m_strLogFile)
    , m_nLogMode(other.m_nLogMode)
    , m_bPopupAlert(other.m_bPopupAlert)
    , m_strSoundFile(other.m_strSoundFile)
    , m_strExecuteCommand(other.m_strExecuteCommand)
    , m_nPeriod(other.m_nPeriod)
    , m_bStartAutomatically(other.m_bStartAutomatically)
    , m_nAlertAfter(other.m_nAlertAfter)
    , m_bNotifyRecovery(other.m_bNotifyRecovery)
    , m_bLogRtt(other.m_bLogRtt)
    , m_nProbesInFlight(other.m_nProbesInFlight)
    , m_nClearAfter(other.m_nClearAfter)
{
    m_items.reserve(other.m_items.size());
    for (const auto &item : other.m_items)
        m_items.push_back(std::make_unique<CItem>(*item));
}

CItemList &CItemList::operator=(const CItemList &other)
{
    if (this != &other) {
        CItemList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CItem *CItemList::append(std::unique_ptr<CItem> item)
{
    m_items.push_back(std::move(item));
    return m_items.back().get();
}

bool CItemList::remove(const CItem *item)
{
    const auto it = std::find_if(m_items.begin(), m_items.end(),
                                 [item](const std::unique_ptr<CItem> &p) { return p.get() == item; });
    if (it == m_items.end())
        return false;
    m_items.erase(it);
    return true;
}

int CItemList::indexOf(const CItem *item) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].get() == item)
            return int(i);
    }
    return -1;
}

QByteArray CItemList::contentDigest() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto number = [&hash](qint64 value) {
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(&value), sizeof value));
    };
    const auto text = [&hash, &number](const QByteArray &bytes) {
        number(bytes.size());
        hash.addData(bytes);
    };
    text(m_strLogFile);
    number(m_nLogMode);
    number(m_bPopupAlert);
    text(m_strSoundFile);
    text(m_strExecuteCommand);
    number(m_nPeriod);
    number(m_bStartAutomatically);
    number(m_nAlertAfter);
    number(m_bNotifyRecovery);
    number(m_bLogRtt);
    number(m_nProbesInFlight);
    number(m_nClearAfter);
    number(qint64(m_items.size()));
    for (const auto &item : m_items) {
        number(item->m_bLastOk);
        number(item->m_nKind);
        text(item->m_strAddress);
        number(item->m_nPort);
        const TargetChecks &checks = item->checks();
        text(checks.url);
        text(checks.statuses);
        text(checks.keyword);
        text(checks.caFile);
        for (const qint32 value : {checks.keywordAbsent, checks.timeLimitMs, checks.verifyCertificate,
                                   checks.certificateDays, checks.echoCount, checks.echoSpacingMs,
                                   checks.maxLossPercent, checks.maxMedianMs})
            number(value);
    }
    return hash.result();
}

bool CItemList::sameContent(const CItemList &other) const
{
    if (m_strLogFile != other.m_strLogFile || m_nLogMode != other.m_nLogMode
        || m_bPopupAlert != other.m_bPopupAlert || m_strSoundFile != other.m_strSoundFile
        || m_strExecuteCommand != other.m_strExecuteCommand || m_nPeriod != other.m_nPeriod
        || m_bStartAutomatically != other.m_bStartAutomatically || m_nAlertAfter != other.m_nAlertAfter
        || m_bNotifyRecovery != other.m_bNotifyRecovery || m_bLogRtt != other.m_bLogRtt
        || m_nProbesInFlight != other.m_nProbesInFlight || m_nClearAfter != other.m_nClearAfter
        || m_items.size() != other.m_items.size())
        return false;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (*m_items[i] != *other.m_items[i])
            return false;
    }
    return true;
}
