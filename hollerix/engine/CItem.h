#pragma once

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

    bool isIcmp() const { return m_nKind == kindIcmp; }
    // The port a connect probe goes to, and so the one shown and logged: a
    // port written in the address ("host:port", "[v6-address]:port") wins
    // over m_nPort, of which only the low 16 bits count.
    quint16 probedPort() const;

    friend bool operator==(const CItem &a, const CItem &b)
    {
        return a.m_bLastOk == b.m_bLastOk && a.m_nKind == b.m_nKind
            && a.m_strAddress == b.m_strAddress && a.m_nPort == b.m_nPort;
    }
    friend bool operator!=(const CItem &a, const CItem &b) { return !(a == b); }
};
