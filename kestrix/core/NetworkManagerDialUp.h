#pragma once

#include "DialUpService.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

#include <functional>

class QDBusMessage;
class QDBusPendingCall;

// The system's connections from NetworkManager over D-Bus. Connected are
// the activated connections other than the loopback, unless NetworkManager
// itself finds no connectivity; they are counted without waiting for the
// bus. Dial-up are the active connections of the dial-up kinds (ppp,
// PPPoE, ADSL, mobile broadband, Bluetooth dial-up networking), hung up
// with DeactivateConnection. Without NetworkManager on the bus neither can
// be had.
class NetworkManagerDialUp final : public DialUpService
{
public:
    explicit NetworkManagerDialUp(QDBusConnection bus);
    ~NetworkManagerDialUp() override;

    QFuture<std::optional<int>> countConnected() override;
    std::optional<QList<DialUpConnection>> dialUpConnections() override;
    bool hangUp(const DialUpConnection &connection) override;

    // NetworkManager's connection types that are dial-up; a Bluetooth
    // connection is one only with its dial-up networking profile.
    static const QStringList &dialUpTypes();

private:
    // Runs handler with the reply once it has come (or the call has timed
    // out), as an event of this thread.
    void whenAnswered(const QDBusPendingCall &call, std::function<void(const QDBusMessage &)> handler);

    QDBusConnection m_bus;
    // Owns the watchers of the calls still out: calls left when the service
    // goes are dropped with it, and their counts go unanswered.
    QObject m_calls;
};
