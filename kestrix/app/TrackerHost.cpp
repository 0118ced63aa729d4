#include "TrackerHost.h"

#include "NetworkComponents.h"

#include "clock/SystemClockSetter.h"
#include "config/ConfigFile.h"
#include "core/NetworkManagerDialUp.h"
#include "tracker/Tracker.h"

#include <QCoreApplication>
#include <QDBusConnection>

namespace {

Tracker::Options systemOptions(bool trayAvailable)
{
    Tracker::Options options;
    options.scramblingKey = ConfigFile::scramblingKey();
    options.trayAvailable = trayAvailable;
    options.clockSetter = std::make_shared<SystemClockSetter>();
    options.dialUpService = std::make_shared<NetworkManagerDialUp>(QDBusConnection::systemBus());
    return options;
}

} // namespace

TrackerHost::TrackerHost(bool trayAvailable)
    : m_tracker(std::make_unique<Tracker>(m_scheduler, m_clock, makeNetworkComponents(), systemOptions(trayAvailable)))
{
    m_tracker->setSoundPlayer(&m_sound);
    Tracker *tracker = m_tracker.get();
    QObject::connect(&m_signalBridge, &SignalBridge::terminationRequested, tracker, [tracker] { tracker->terminate(); });
    QObject::connect(
        tracker, &Tracker::exited, QCoreApplication::instance(),
        [tracker] { QCoreApplication::exit(tracker->exitStatus()); },
        Qt::QueuedConnection);
}

TrackerHost::~TrackerHost() = default;

int TrackerHost::exec()
{
    m_tracker->StartTracker();
    return QCoreApplication::exec();
}
