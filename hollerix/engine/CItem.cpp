#include "CItem.h"

#include "HostResolver.h"
#include "SocketProbe.h"

qint32 CItem::Check() const
{
    static SocketProbe probe;
    return probe.check(*this) ? 1 : 0;
}

quint16 CItem::probedPort() const
{
    return HostResolver::splitHostPort(m_strAddress).port.value_or(quint16(m_nPort));
}
