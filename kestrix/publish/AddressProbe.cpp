#include "AddressProbe.h"

#include "core/Scheduler.h"
#include "core/Tracker.h"

// Address detection is not built yet: the probe timer is armed by the
// start-up sequence and its ticks do nothing.

AddressProbe::AddressProbe(Tracker &tracker)
    : m_tracker(tracker)
{
}

void AddressProbe::RefreshAddress() {}

void AddressProbe::ArmReconnectWatch()
{
    m_tracker.TimerReconnect().restart(15000);
}

void AddressProbe::onTimerReconnect() {}
void AddressProbe::onConnected() {}
void AddressProbe::onDataArrival(qint64) {}
void AddressProbe::onClosedByPeer() {}
void AddressProbe::onError(int, const QString &) {}
