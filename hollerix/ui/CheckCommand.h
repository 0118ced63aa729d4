#pragma once

#include "CheckOptions.h"

#include "engine/CheckLog.h"
#include "engine/ProbeOutcome.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

class CItem;
class ITargetProbe;

// "hollerix --check FILE": loads the list file, runs one cycle as Ping Now
// does (logging by the list's settings, no alerts) and prints one result per
// target in the format the options ask for. Returns 0 when every probe
// succeeded, 1 when one failed, 2 when the file could not be loaded or a
// probe could not be made here (a local error, said on standard error), which
// wins over 1. The targets may also come from the command line and from the
// list as text on standard input (CheckOptions).
//
// The cycle runs on the calling thread: there is no window to hand results
// to. Up to options.parallel probes are in flight at a time (without it, as
// many as the list's setting says); the results come in list order all the
// same. Output is buffered and flushed at the end and whenever the cycle is
// about to wait on a probe, so that a slow target still shows the lines
// before it at once.
namespace CheckCommand {
int run(const QString &path);
// The same in the format the options ask for, and without writing the log
// when they say so (CheckOptions).
int run(const CheckOptions &options);
// The same with the probe, the output and the log's clock given.
int run(const CheckOptions &options, ITargetProbe &probe, std::FILE *out, CheckLog::LocalTime clock = {});

// One line of the output, with its line end: address, port or ICMP, Yes or
// No, and for a failure its reason as a fourth field (a local error says
// Error instead of No). The address is escaped (EscapedText, for a
// terminal), so that a tab or line break in it cannot add a field or a line;
// the port is the one the check went to. An HTTP(S) target shows its URL
// and, like an ICMP target of several echoes, a fifth field with what was
// measured (RoundTripText::measures).
QByteArray resultLine(const CItem &item, const ProbeOutcome &outcome);
// The same written into line, whose memory serves one line after another.
void fillResultLine(QByteArray &line, const CItem &item, const ProbeOutcome &outcome);
}
