#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

void describeKestrix(QCommandLineParser &parser)
{
    QCoreApplication::setApplicationName(QStringLiteral("Kestrix"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRIX_VERSION));
    parser.setApplicationDescription(QStringLiteral(
        "Kestrix: dynamic IP address tracker, POP checker, and clock synchronizer.\n"
        "Keeps Kestrix.INI and Kestrix.LOG in the directory it is started from."));
    parser.addHelpOption();
    parser.addVersionOption();
}
