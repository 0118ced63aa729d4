#pragma once

#include <QDateTime>
#include <QLocale>

// The wall clock and the user's regional formats, injected so that stamps
// and time-zone arithmetic are deterministic under test.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual QLocale locale() const = 0;
    // Offset of local time from UTC at this moment, in seconds east of UTC.
    virtual int utcOffsetSeconds() const = 0;
};

// The real clock and the system locale, read anew on every call so a change
// of the regional settings while running shows in later stamps.
class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    QLocale locale() const override { return QLocale::system(); }
    int utcOffsetSeconds() const override { return QDateTime::currentDateTime().offsetFromUtc(); }
};
