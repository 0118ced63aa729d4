#include "HeadlessConsole.h"
#include "MainWindow.h"
#include "NetworkComponents.h"
#include "SignalBridge.h"

#include "clock/SystemClockSetter.h"
#include "common/QtSoundPlayer.h"
#include "config/ConfigFile.h"
#include "core/Clock.h"
#include "core/NetworkManagerDialUp.h"
#include "core/QtScheduler.h"
#include "core/Tracker.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QSystemTrayIcon>

#include <cstdio>
#include <memory>

namespace {

bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

bool wantsHeadless(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--headless") == 0)
            return true;
    }
    return false;
}

// Runs the tracker until its exit sequence has ended.
int run(QCoreApplication &app, bool headless)
{
    QtScheduler scheduler;
    SystemClock clock;
    Tracker::Options options;
    options.scramblingKey = ConfigFile::scramblingKey();
    options.trayAvailable = !headless && QSystemTrayIcon::isSystemTrayAvailable();
    options.clockSetter = std::make_shared<SystemClockSetter>();
    options.dialUpService = std::make_shared<NetworkManagerDialUp>(QDBusConnection::systemBus());
    QtSoundPlayer sound;
    Tracker tracker(scheduler, clock, makeNetworkComponents(), options);
    tracker.setSoundPlayer(&sound);

    SignalBridge signalBridge;
    QObject::connect(&signalBridge, &SignalBridge::terminationRequested, &tracker, [&tracker] { tracker.terminate(); });
    QObject::connect(&tracker, &Tracker::exited, &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<HeadlessConsole> console;
    if (headless) {
        console = std::make_unique<HeadlessConsole>(tracker);
    } else {
        window = std::make_unique<MainWindow>(tracker);
        window->show();
    }
    tracker.StartTracker();
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    const bool headless = wantsHeadless(argc, argv);
    if (!headless && !hasDisplay()) {
        std::fprintf(stderr, "kestrix: no display found; start it with --headless to run without a window\n");
        return 2;
    }

    std::unique_ptr<QCoreApplication> app;
    if (headless)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kestrix"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRIX_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Kestrix: dynamic IP address tracker, POP checker, and clock synchronizer.\n"
        "Keeps Kestrix.INI and Kestrix.LOG in the directory it is started from."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("headless"),
                      QStringLiteral("Run without a window; status changes go to standard output.")});
    parser.process(*app);

    return run(*app, headless);
}
