#pragma once

#include <optional>

class DialUpService;
class EventLog;
struct TrackerSettings;

// Dial-up connections of the system: counted before an address probe and
// all hung up at exit when asked to. Nothing is kept between calls.
class DialUp
{
public:
    DialUp(const TrackerSettings &settings, EventLog &log, DialUpService &service);

    // The number of dial-up connections that are up, or nothing when they
    // cannot be counted (then every address probe goes ahead).
    std::optional<int> CountDialUpConnections();
    // Hangs up every dial-up connection that is up, in the system's order,
    // logging each under LOGLink.
    void HangUpDialUp();

private:
    const TrackerSettings &m_settings;
    EventLog &m_log;
    DialUpService &m_service;
};
