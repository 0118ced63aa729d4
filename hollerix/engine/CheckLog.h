#pragma once

#include "ProbeOutcome.h"

#include <QByteArray>

#include <ctime>
#include <functional>

class CItem;

// The check log: one line per logged probe, appended to a file that is
// opened and closed for every line.
namespace CheckLog {

using LocalTime = std::function<std::tm()>;
// The current local time.
std::tm localNow();

// "6/12/96 20:40:12": month, day and hour without leading zeros, a two-digit
// year, two-digit minutes and seconds. This is the stamp the log has always
// had, whatever the C library's own "%c" would give.
QByteArray timeStamp(const std::tm &time);

// 6/12/96 20:40:12, 0, "192.0.2.1", 0, 80 (no line end). Control bytes and
// backslashes in the address are escaped (EscapedText), so that every probe
// stays one line.
QByteArray formatLine(const std::tm &time, const CItem &item, bool ok);

// The field a line gains when the list asks for the round-trip time: the
// time in milliseconds with three decimals, or "-" for a failed probe. It
// comes last, after ", ", so that the fields before it stay as they were.
QByteArray roundTripField(const ProbeOutcome &outcome);

// Appends line and CR LF, creating the file if needed. False (and nothing
// written) when the file cannot be opened.
bool appendLine(const QByteArray &path, const QByteArray &line);

} // namespace CheckLog
