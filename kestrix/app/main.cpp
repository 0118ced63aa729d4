#include "CommandLine.h"
#include "FirstRunOffer.h"
#include "HeadlessConsole.h"
#include "HostKeyDialog.h"
#include "MainWindow.h"
#include "ProgramStart.h"
#include "TrackerHost.h"

#include "common/QtSoundPlayer.h"
#include "core/net/HostKeyNotices.h"
#include "feedback/StatusDisplay.h"
#include "tracker/Tracker.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>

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

// The options only the window program takes.
void addWindowOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("headless"),
                      QStringLiteral("Run without a window; status changes go to standard output.")});
    parser.addOption({QStringLiteral("first-run"),
                      QStringLiteral("In a directory with no Kestrix.INI, first offer the demo or a first link "
                                     "(scripts/run-kestrix.sh starts it so).")});
}

// A later start on the same directory asked for the window: out of the
// tray or the task bar, and in front.
void bringForward(Tracker &tracker, MainWindow &window)
{
    if (tracker.statusDisplay().state().InTray)
        tracker.execute(Command::Tray);
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

int main(int argc, char *argv[])
{
    // A signal before the tracker's bridge stands waits for it.
    SignalBridge::holdEndSignals();
    const bool headless = wantsHeadless(argc, argv);
    // Help, version and the password command need no window either.
    const bool windowless = headless || needsNoWindow(argc, argv);
    if (!windowless && !hasDisplay()) {
        // A wrong option is refused as with a display (status 1), before
        // the display is missed.
        QCoreApplication check(argc, argv);
        QCommandLineParser parser;
        describeKestrix(parser);
        addWindowOptions(parser);
        parser.process(check);
        std::fprintf(stderr, "kestrix: no display found; start it with --headless to run without a window\n");
        return 2;
    }

    std::unique_ptr<QCoreApplication> app;
    if (windowless) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        app = std::make_unique<QApplication>(argc, argv);
        // The window belongs to the desktop entry (its icon, its name).
        QGuiApplication::setDesktopFileName(QStringLiteral("org.kestrix.Kestrix"));
    }

    QCommandLineParser parser;
    describeKestrix(parser);
    addWindowOptions(parser);
    parser.process(*app);

    const FirstRunOffer::Choice firstRun =
        !headless && FirstRunOffer::wanted(parser) ? FirstRunOffer::ask() : FirstRunOffer::Choice::AsUsual;
    if (firstRun == FirstRunOffer::Choice::Demo)
        parser.process(QCoreApplication::arguments() << QStringLiteral("--demo"));

    const ProgramStart start(parser, !headless);
    if (start.finished())
        return *start.finished();

    // The notify sound, in the window and headless alike; it outlives the
    // tracker.
    QtSoundPlayer sound;
    TrackerHost host(!headless && QSystemTrayIcon::isSystemTrayAvailable(), start.endSignals(), &sound);
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<HeadlessConsole> console;
    if (headless) {
        console = std::make_unique<HeadlessConsole>(host.tracker());
    } else {
        window = std::make_unique<MainWindow>(host.tracker());
        window->showStartNotices(start.notices());
        window->show();
        if (firstRun == FirstRunOffer::Choice::SetUpALink)
            QTimer::singleShot(0, window.get(), [&host] { host.tracker().execute(Command::SetupConnections); });
        QObject::connect(start.lock(), &InstanceLock::raiseRequested, window.get(),
                         [&host, &window] { bringForward(host.tracker(), *window); });
        QObject::connect(&HostKeyNotices::instance(), &HostKeyNotices::unknownHostKey, window.get(),
                         [&window](const SshHostKey &key) { HostKeyDialog::offer(window.get(), key); });
        host.setStartWarningShower([&window](const QString &text) {
            auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Kestrix"), text, QMessageBox::Ok,
                                        window.get());
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        });
    }
    return host.exec();
}
