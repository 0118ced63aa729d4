#include "CommandLine.h"
#include "DemoDirectory.h"
#include "HeadlessConsole.h"
#include "MainWindow.h"
#include "ProgramStart.h"
#include "TrackerHost.h"

#include "common/QtSoundPlayer.h"
#include "feedback/StatusDisplay.h"
#include "tracker/Tracker.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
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

enum class FirstRun { AsUsual, Demo, SetUpALink };

// The run command's first start in a directory without settings: the demo,
// a first link, or Kestrix as it is.
FirstRun offerFirstRun(const QCommandLineParser &parser)
{
    if (!parser.isSet(QStringLiteral("first-run")) || parser.isSet(KestrixOptions::dir())
        || parser.isSet(KestrixOptions::configHome()) || parser.isSet(KestrixOptions::demo())
        || QFileInfo::exists(QStringLiteral("Kestrix.INI")))
        return FirstRun::AsUsual;
    QMessageBox box(QMessageBox::Information, QStringLiteral("Kestrix"),
                    QStringLiteral("There is no Kestrix.INI in %1 yet, so Kestrix has nothing to do.\n\n"
                                   "The demo publishes the sample page with this machine's address into a folder "
                                   "of its own (%2), within seconds and without leaving the machine. Or set up a "
                                   "first link of your own (Setup \u2192 Connection).")
                        .arg(QDir::toNativeSeparators(QDir::currentPath()), DemoDirectory::path()));
    box.setObjectName(QStringLiteral("firstRunOffer"));
    QPushButton *demo = box.addButton(QStringLiteral("Start the &demo"), QMessageBox::AcceptRole);
    QPushButton *link = box.addButton(QStringLiteral("Set up a &link"), QMessageBox::ActionRole);
    box.addButton(QMessageBox::Close);
    box.setDefaultButton(demo);
    box.exec();
    if (box.clickedButton() == demo)
        return FirstRun::Demo;
    if (box.clickedButton() == link)
        return FirstRun::SetUpALink;
    return FirstRun::AsUsual;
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

    const FirstRun firstRun = headless ? FirstRun::AsUsual : offerFirstRun(parser);
    if (firstRun == FirstRun::Demo)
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
        if (firstRun == FirstRun::SetUpALink)
            QTimer::singleShot(0, window.get(), [&host] { host.tracker().execute(Command::SetupConnections); });
        QObject::connect(start.lock(), &InstanceLock::raiseRequested, window.get(),
                         [&host, &window] { bringForward(host.tracker(), *window); });
        host.setStartWarningShower([&window](const QString &text) {
            auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Kestrix"), text, QMessageBox::Ok,
                                        window.get());
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->show();
        });
    }
    return host.exec();
}
