#pragma once

#include "TargetChecks.h"
#include "TargetChecksTable.h"

#include <QByteArray>
#include <QtGlobal>


// One monitored target, plain data: every field is stored in the list file
// exactly as it is held here. The probes (ITargetProbe) check it.
class CItem
{
public:
    enum Kind : qint32 {
        kindIcmp = 0,
        kindConnect = 1,
    };

    // The result flag a new target starts with: no check has succeeded yet.
    qint32 m_bLastOk = 0;
    // Any value other than kindIcmp is probed by a TCP connect.
    qint32 m_nKind = kindConnect;
    // Host name or address exactly as typed, single-byte text.
    QByteArray m_strAddress;
    qint32 m_nPort = 80;

    // HTTP(S) and echo settings, held once for all targets that have the
    // same (TargetChecksTable; most targets have none).
    const TargetChecks &checks() const { return TargetChecksTable::at(m_checksId); }
    void setChecks(const TargetChecks &checks) { m_checksId = TargetChecksTable::enter(checks); }

    bool isHttp() const { return m_checksId != 0 && checks().isHttp(); }
    // What the results name the target by: an HTTP(S) target's URL, else
    // the address.
    const QByteArray &shownAddress() const { return isHttp() ? checks().url : m_strAddress; }
    // Whether the target's results carry measures (ProbeMeasures): an
    // HTTP(S) target, or an ICMP one of several echoes or limits.
    bool hasMeasures() const { return isHttp() || (isIcmp() && checks().measuresEchoes()); }
    bool isIcmp() const { return m_nKind == kindIcmp && !isHttp(); }
    // The port a connect probe goes to, and so the one shown and logged: a
    // port written in the address ("host:port", "[v6-address]:port") wins
    // over m_nPort, of which only the low 16 bits count.
    quint16 probedPort() const;

    friend bool operator==(const CItem &a, const CItem &b)
    {
        return a.m_bLastOk == b.m_bLastOk && a.m_nKind == b.m_nKind
            && a.m_strAddress == b.m_strAddress && a.m_nPort == b.m_nPort && a.m_checksId == b.m_checksId;
    }
    friend bool operator!=(const CItem &a, const CItem &b) { return !(a == b); }

private:
    // Equal sets have equal numbers, so a number compares as its set.
    quint32 m_checksId = 0;
};
