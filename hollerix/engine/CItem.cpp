#include "CItem.h"

#include "HostResolver.h"

quint16 CItem::probedPort() const
{
    return HostResolver::splitHostPort(m_strAddress).port.value_or(quint16(m_nPort));
}

const TargetChecks &CItem::checks() const
{
    static const TargetChecks defaults;
    return m_checks ? *m_checks : defaults;
}

void CItem::setChecks(const TargetChecks &checks)
{
    if (checks.isDefault())
        m_checks.reset();
    else
        m_checks = std::make_shared<const TargetChecks>(checks);
}
