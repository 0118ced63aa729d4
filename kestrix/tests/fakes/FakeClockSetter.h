#pragma once

#include "clock/ClockSetter.h"

#include <QList>

// Records every clock setting instead of touching the machine's clock.
class FakeClockSetter final : public ClockSetter
{
public:
    QList<QDateTime> settings;
    bool refuses = false;

    bool setLocalTime(const QDateTime &wallClock) override
    {
        settings.append(QDateTime(wallClock.date(), wallClock.time(), Qt::UTC));
        return !refuses;
    }
};
