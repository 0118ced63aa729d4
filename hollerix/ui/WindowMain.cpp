#include "CMonitorDlg.h"
#include "CommandLine.h"
#include "ProgramIcon.h"
#include "WindowModule.h"

#include "common/SignalBridge.h"

#include <QApplication>
#include <QStringList>

#include <type_traits>

namespace {

QStringList arguments(int argc, char *argv[])
{
    QStringList result;
    for (int i = 0; i < argc; ++i)
        result << QString::fromLocal8Bit(argv[i]);
    return result;
}

} // namespace

// The window's part of main, in the module the program loads only for it.
// The end signals are held when it is called.
extern "C" __attribute__((visibility("default"))) int hollerix_window_main(int argc, char *argv[])
{
    static_assert(std::is_same_v<decltype(&hollerix_window_main), WindowModule::Entry>);
    // Qt takes its own options (-platform, -display, ...) out of argv here;
    // the rest of the command line is the list file's path.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Hollerix"));
    // The window belongs to the desktop entry (its icon, its name).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kestrix.Hollerix"));
    QApplication::setWindowIcon(programIcon());
    const auto listPath = CommandLine::listPath(arguments(argc, argv));

    CMonitorDlg window;
    // When the window closes, the program ends, whatever the result.
    QObject::connect(&window, &QDialog::finished, &app, &QCoreApplication::quit);
    // SIGTERM and SIGINT close it cleanly: monitoring stops, nothing is asked
    // or saved, and the program ends with 0.
    SignalBridge signalBridge;
    QObject::connect(&signalBridge, &SignalBridge::terminationRequested, &window, &CMonitorDlg::terminate);
    window.show();
    if (listPath)
        window.loadFromCommandLine(*listPath);
    // A signal that came while a message of the start-up load was up has
    // closed the window already.
    if (window.isHidden())
        return 0;
    return app.exec();
}
