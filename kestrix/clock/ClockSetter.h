#pragma once

#include <QDateTime>

// Sets the PC clock. The program uses SystemClockSetter; tests use a
// recording fake, so no test ever moves the machine's clock.
class ClockSetter
{
public:
    virtual ~ClockSetter() = default;

    // Makes the PC clock read this local date and time (only date() and
    // time() count: a wall-clock reading in the system's time zone).
    // False when the system refuses.
    virtual bool setLocalTime(const QDateTime &wallClock) = 0;
};

// The setter of a tracker that was given none: it never touches the clock
// and always refuses, which the clock synchronization reports as a bad
// reply.
class NoClockSetter final : public ClockSetter
{
public:
    bool setLocalTime(const QDateTime &) override { return false; }
};
