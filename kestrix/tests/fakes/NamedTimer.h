#pragma once

#include "core/Scheduler.h"

#include <QtGlobal>

// The one timer among timers that its owner gave this name. A test that
// asks for a name no timer has, or several have, stops at once: it would
// otherwise look at the wrong timer.
template <typename Timers>
Timer &namedTimer(const Timers &timers, const QString &name)
{
    Timer *found = nullptr;
    for (Timer *timer : timers) {
        if (timer->name() != name)
            continue;
        if (found)
            qFatal("more than one timer is named %s", qPrintable(name));
        found = timer;
    }
    if (!found)
        qFatal("no timer is named %s", qPrintable(name));
    return *found;
}
