#pragma once

#include "core/DialUpService.h"

#include <QStringList>

#include <functional>

// A scripted system: the number of connections that give connectivity and
// the list of dial-up connections; hang-ups are recorded, never sent to the
// system. Starts like a system without NetworkManager.
class FakeDialUpService final : public DialUpService
{
public:
    bool available = false;
    int connected = 0; // of any kind
    QList<DialUpConnection> connections; // the dial-up ones
    QStringList hungUp;        // ids, in call order
    QStringList refusedHangUps; // ids whose hang-up fails
    std::function<void(const DialUpConnection &)> onHangUp;
    // Set, it gives the count instead, and may answer later.
    std::function<QFuture<std::optional<int>>()> count;

    // Answered at once, unless count says otherwise.
    QFuture<std::optional<int>> countConnected() override
    {
        if (count)
            return count();
        return QtFuture::makeReadyFuture(available ? std::optional<int>(connected) : std::nullopt);
    }
    std::optional<QList<DialUpConnection>> dialUpConnections() override
    {
        if (!available)
            return std::nullopt;
        return connections;
    }
    bool hangUp(const DialUpConnection &connection) override
    {
        hungUp << connection.id;
        if (onHangUp)
            onHangUp(connection);
        return !refusedHangUps.contains(connection.id);
    }
};
