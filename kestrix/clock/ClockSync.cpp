#include "ClockSync.h"

#include "core/Tracker.h"

// Clock synchronization is not built yet.

ClockSync::ClockSync(Tracker &tracker)
    : m_tracker(tracker)
{
}

void ClockSync::SynchronizeClock() {}
void ClockSync::onTimerNTP() {}
void ClockSync::onConnected() {}
void ClockSync::onDataArrival(qint64) {}
