#pragma once

#include "DialUpService.h"

#include <QDBusConnection>
#include <QStringList>

// Dial-up connections from NetworkManager over D-Bus: the active
// connections of the dial-up kinds (ppp, pppoe, gsm, cdma, bluetooth),
// hung up with DeactivateConnection. Without NetworkManager on the bus the
// list cannot be had.
class NetworkManagerDialUp final : public DialUpService
{
public:
    explicit NetworkManagerDialUp(QDBusConnection bus);

    std::optional<QList<DialUpConnection>> activeConnections() override;
    bool hangUp(const DialUpConnection &connection) override;

    static const QStringList &dialUpTypes();

private:
    QDBusConnection m_bus;
};
