#pragma once

#include <QByteArray>
#include <QString>

#include "CheckOptions.h"

class CItem;

// "hollerix --check FILE": loads the list file, runs one cycle as Ping Now
// does (logging by the list's settings, no alerts) and prints one line per
// target: address, port or "ICMP", "Yes" or "No", separated by tabs.
// Returns 0 when every probe succeeded, 1 when one failed, 2 when the file
// could not be loaded. Needs a running QCoreApplication event loop.
namespace CheckCommand {
int run(const QString &path);
// The same in the format the options ask for, and without writing the log
// when they say so (CheckOptions).
int run(const CheckOptions &options);

// One line of the output, with its line end. The address is escaped
// (EscapedText), so that a tab or line break in it cannot add a field or a
// line; the port is the one the check went to.
QByteArray resultLine(const CItem &item, bool ok);
}
