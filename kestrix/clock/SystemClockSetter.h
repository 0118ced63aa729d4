#pragma once

#include "ClockSetter.h"

#include <QDBusConnection>

#include <ctime>
#include <functional>

// Asks systemd-timedated to set the clock (org.freedesktop.timedate1
// SetTime), for a process that may not set it itself. Polkit decides, and
// may ask the user.
class TimedatedClockSetter final : public ClockSetter
{
public:
    explicit TimedatedClockSetter(QDBusConnection bus);

    bool setLocalTime(const QDateTime &wallClock) override;

    // Microseconds since the epoch that timedated's SetTime takes for this
    // wall-clock reading of the system's time zone.
    static qint64 epochMicroseconds(const QDateTime &wallClock);

private:
    QDBusConnection m_bus;
};

// The program's clock setter: clock_settime(CLOCK_REALTIME) where the
// process may (CAP_SYS_TIME), else timedated over the system bus.
class SystemClockSetter final : public ClockSetter
{
public:
    // Sets CLOCK_REALTIME; returns 0 or an errno value.
    using SetRealtime = std::function<int(const timespec &)>;

    SystemClockSetter();
    // For tests: a stand-in for clock_settime and a private bus.
    SystemClockSetter(SetRealtime setRealtime, QDBusConnection bus);

    bool setLocalTime(const QDateTime &wallClock) override;

private:
    SetRealtime m_setRealtime;
    TimedatedClockSetter m_timedated;
};
