#pragma once

#include "engine/CheckLog.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

class CItem;
class ITargetProbe;

// "hollerix --check [--parallel N] FILE": loads the list file, runs one cycle
// as Ping Now does (logging by the list's settings, no alerts) and prints one
// line per target: address, port or "ICMP", "Yes" or "No", separated by tabs.
// Returns 0 when every probe succeeded, 1 when one failed, 2 when the file
// could not be loaded.
//
// The cycle runs on the calling thread: there is no window to hand results
// to. Up to parallel probes are in flight at a time; the lines come in list
// order all the same. Output is buffered and flushed at the end and whenever
// the cycle is about to wait on a probe, so that a slow target still shows
// the lines before it at once.
namespace CheckCommand {

int run(const QString &path, int parallel = 1);
// The same, with the probe, the output and the log's clock given.
int run(const QString &path, int parallel, ITargetProbe &probe, std::FILE *out, CheckLog::LocalTime clock = {});

// One line of the output, with its line end. The address is escaped
// (EscapedText), so that a tab or line break in it cannot add a field or a
// line; the port is the one the check went to.
QByteArray resultLine(const CItem &item, bool ok);

// The arguments after "--check": an optional "--parallel N" (or
// "--parallel=N") and then the list file's path, the rest of the arguments
// joined by blanks. Nothing when they do not read so (no path, N not a
// number from 1 to CycleRunner::maxInFlight).
struct Arguments
{
    QString path;
    int parallel = 1;
};
std::optional<Arguments> parseArguments(const QStringList &arguments);
QString usage();
}
