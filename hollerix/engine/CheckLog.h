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

// The fields a line gains, last, for a target with measures (an HTTP(S)
// target, an ICMP one of several echoes): the URL for an HTTP(S) target,
// then what was measured and why it failed, each between double quotes
// (escaped as the address is): , "https://example.org/", "status 200,
// certificate 3 days", "certificate expires in 3 days". The failure is
// empty for a success.
QByteArray measuresFields(const CItem &item, const ProbeOutcome &outcome);

// Appends line and CR LF, creating the file if needed. False (and nothing
// written) when the file cannot be opened.
//
// The log stays under a size limit: when the line would take the file past
// it, the file first moves to path + ".1" (replacing the one before) and the
// line starts a new file. The limit is HOLLERIX_LOG_SIZE_LIMIT, in KiB, when
// that is set to a whole number, else DefaultSizeLimitKiB; 0 means none, and
// the file only grows, line for line as it always has. The list file holds
// no limit, so its bytes stay the same.
bool appendLine(const QByteArray &path, const QByteArray &line);
// The same with the limit given, in bytes (0: none).
bool appendLine(const QByteArray &path, const QByteArray &line, qint64 limitBytes);

constexpr qint64 DefaultSizeLimitKiB = 4096;
// The limit in bytes that a value of HOLLERIX_LOG_SIZE_LIMIT gives (null:
// unset); a value that is no whole number of KiB gives the default.
qint64 sizeLimitFrom(const char *kib);

} // namespace CheckLog
