#include "CItem.h"

#include "HostResolver.h"

quint16 CItem::probedPort() const
{
    return HostResolver::splitHostPort(m_strAddress).port.value_or(quint16(m_nPort));
}
