#include "CommandLine.h"
#include "HeadlessConsole.h"
#include "ProgramStart.h"
#include "TrackerHost.h"

#include "common/SignalBridge.h"

#include <QCommandLineParser>
#include <QCoreApplication>

// kestrix-nox: the tracker without a window, for a machine with no desktop.
// It runs as kestrix --headless does, but links neither Qt GUI nor Qt
// Multimedia, so it plays no notify sound.
int main(int argc, char *argv[])
{
    SignalBridge::holdEndSignals();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    describeKestrix(parser);
    parser.process(app);

    const ProgramStart start(parser, false);
    if (start.finished())
        return *start.finished();

    TrackerHost host(false, start.endSignals(), nullptr);
    HeadlessConsole console(host.tracker());
    return host.exec();
}
