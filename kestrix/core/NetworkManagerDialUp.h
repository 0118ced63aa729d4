#pragma once

#include "DialUpService.h"

#include <QDBusConnection>
#include <QStringList>

// The system's connections from NetworkManager over D-Bus. Connected are
// the activated connections other than the loopback, unless NetworkManager
// itself finds no connectivity. Dial-up are the active connections of the
// dial-up kinds (ppp, PPPoE, ADSL, mobile broadband, Bluetooth dial-up
// networking), hung up with DeactivateConnection. Without NetworkManager
// on the bus neither can be had.
class NetworkManagerDialUp final : public DialUpService
{
public:
    explicit NetworkManagerDialUp(QDBusConnection bus);

    std::optional<int> countConnected() override;
    std::optional<QList<DialUpConnection>> dialUpConnections() override;
    bool hangUp(const DialUpConnection &connection) override;

    // NetworkManager's connection types that are dial-up; a Bluetooth
    // connection is one only with its dial-up networking profile.
    static const QStringList &dialUpTypes();

private:
    QDBusConnection m_bus;
};
