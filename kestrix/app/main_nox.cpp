#include "CommandLine.h"
#include "HeadlessConsole.h"
#include "ProgramStart.h"
#include "TrackerHost.h"

#include "common/SignalBridge.h"

#include <QCommandLineParser>
#include <QCoreApplication>

// kestrix-nox: the tracker without a window and without Qt Widgets, for a
// machine with no desktop. It runs as kestrix --headless does.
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

    TrackerHost host(false, start.endSignals());
    HeadlessConsole console(host.tracker());
    return host.exec();
}
