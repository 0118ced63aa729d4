#pragma once

#include <optional>

class Tracker;

// Dial-up connections of the system: counted before an address probe and
// all hung up at exit when asked to.
class DialUp
{
public:
    explicit DialUp(Tracker &tracker);

    // The number of active dial-up connections, or nothing when they
    // cannot be counted.
    std::optional<int> CountDialUpConnections();
    void HangUpDialUp();

private:
    Tracker &m_tracker;
};
