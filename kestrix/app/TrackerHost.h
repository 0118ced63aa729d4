#pragma once

#include "common/SignalBridge.h"
#include "core/Clock.h"
#include "core/QtScheduler.h"
#include "core/TrackerRecords.h"

#include <functional>
#include <memory>

class SoundPlayer;
class Tracker;

// The tracker as both programs run it: on the Qt event loop and the system
// clock, with the network components, the system's clock setter and dial-up
// service, the program's sound player, and SIGTERM, SIGINT and SIGHUP
// ending it cleanly. The program puts its window or its console output on
// top before exec().
class TrackerHost
{
public:
    // The QCoreApplication must exist; the tray only matters to a window.
    // endSignals is installed by the program before it takes its directory:
    // a signal that comes while the tracker is being built waits in the
    // bridge and ends the tracker once the event loop runs.
    // sound plays the notify sound and must outlive the host; without one
    // (kestrix-nox, which links no Qt Multimedia) the tracker stays silent.
    TrackerHost(bool trayAvailable, SignalBridge &endSignals, SoundPlayer *sound);
    ~TrackerHost();

    Tracker &tracker() { return *m_tracker; }

    // Starts the tracker and runs the event loop until its exit sequence
    // has ended.
    int exec();

    // Where the warnings found at start go besides standard error (the
    // window shows them).
    void setStartWarningShower(std::function<void(const QString &)> show) { m_showStartWarning = std::move(show); }

private:
    QtScheduler m_scheduler;
    SystemClock m_clock;
    TrackerRecords m_records;
    std::unique_ptr<Tracker> m_tracker;
    std::function<void(const QString &)> m_showStartWarning;

    void warnOfUnreadablePasswords();
};
