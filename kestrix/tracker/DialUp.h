#pragma once

#include <QFuture>

#include <optional>

class DialUpService;
class EventLog;
struct TrackerSettings;

// The system's connections: counted before an address probe, and the
// dial-up ones all hung up at exit when asked to. Nothing is kept between
// calls.
class DialUp
{
public:
    DialUp(const TrackerSettings &settings, EventLog &log, DialUpService &service);

    // The number of connections that give the machine connectivity, of any
    // kind: the probe's question is whether the machine is online, and on
    // this system a line need not be dialed for that. Nothing when they
    // cannot be counted (then every address probe goes ahead). The answer
    // may come later, on this thread.
    QFuture<std::optional<int>> CountDialUpConnections();
    // Hangs up every dial-up connection that is up, in the system's order,
    // logging each under LOGLink.
    void HangUpDialUp();
    // The exit: with AutoDisconnect every dial-up connection is hung up.
    void shutdown();

private:
    const TrackerSettings &m_settings;
    EventLog &m_log;
    DialUpService &m_service;
};
