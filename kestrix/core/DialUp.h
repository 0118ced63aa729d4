#pragma once

#include <optional>

class DialUpService;
class Tracker;

// Dial-up connections of the system: counted before an address probe and
// all hung up at exit when asked to. Nothing is kept between calls.
class DialUp
{
public:
    DialUp(Tracker &tracker, DialUpService &service);

    // The number of dial-up connections that are up, or nothing when they
    // cannot be counted (then every address probe goes ahead).
    std::optional<int> CountDialUpConnections();
    // Hangs up every dial-up connection that is up, in the system's order,
    // logging each under LOGLink.
    void HangUpDialUp();

private:
    Tracker &m_tracker;
    DialUpService &m_service;
};
