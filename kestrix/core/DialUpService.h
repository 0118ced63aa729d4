#pragma once

#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

// One dial-up connection that is up, as the system lists it.
struct DialUpConnection
{
    QString id;   // the system's handle for it
    QString name; // the connection's name as the user gave it
};

// The system's connections. The program asks NetworkManager
// (NetworkManagerDialUp); tests use a fake, so no test hangs up a real line.
class DialUpService
{
public:
    virtual ~DialUpService() = default;

    // The number of active connections that give the machine connectivity,
    // of any kind (Ethernet, Wi-Fi, dial-up...), or nothing when the system
    // cannot tell. It is asked before every address probe, so the answer
    // may come later, on this thread: asking never holds the window.
    virtual QFuture<std::optional<int>> countConnected() = 0;
    // The dial-up connections that are up, in the system's order, or
    // nothing when the system cannot tell. Asked only at exit, which waits
    // for the answer, though not for long.
    virtual std::optional<QList<DialUpConnection>> dialUpConnections() = 0;
    // Asks the system to hang the connection up without waiting for the
    // line to drop; false when it refuses.
    virtual bool hangUp(const DialUpConnection &connection) = 0;
};

// The service of a tracker that was given none: like a system without
// NetworkManager, it cannot count, so every address probe goes ahead, and
// there is nothing to hang up.
class NoDialUpService final : public DialUpService
{
public:
    QFuture<std::optional<int>> countConnected() override
    {
        return QtFuture::makeReadyFuture(std::optional<int>());
    }
    std::optional<QList<DialUpConnection>> dialUpConnections() override { return std::nullopt; }
    bool hangUp(const DialUpConnection &) override { return false; }
};
