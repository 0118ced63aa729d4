#include "CommandLine.h"
#include "HeadlessConsole.h"
#include "MainWindow.h"
#include "TrackerHost.h"

#include <QApplication>
#include <QCommandLineParser>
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

    QCommandLineParser parser;
    describeKestrix(parser);
    parser.addOption({QStringLiteral("headless"),
                      QStringLiteral("Run without a window; status changes go to standard output.")});
    parser.process(*app);

    TrackerHost host(!headless && QSystemTrayIcon::isSystemTrayAvailable());
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<HeadlessConsole> console;
    if (headless) {
        console = std::make_unique<HeadlessConsole>(host.tracker());
    } else {
        window = std::make_unique<MainWindow>(host.tracker());
        window->show();
    }
    return host.exec();
}
