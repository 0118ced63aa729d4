#pragma once

#include <QtGlobal>

class Tracker;

// Sets the PC clock from an RFC 868 time server.
class ClockSync
{
public:
    explicit ClockSync(Tracker &tracker);

    void SynchronizeClock();

    void onTimerNTP();
    void onConnected();
    void onDataArrival(qint64 bytes);

private:
    Tracker &m_tracker;
};
