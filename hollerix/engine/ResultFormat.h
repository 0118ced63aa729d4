#pragma once

#include "ProbeOutcome.h"

#include <QByteArray>

#include <utility>
#include <vector>

class CItem;

// The machine-read forms of a check's results ("hollerix --check
// --format=json" and "--format=openmetrics"). Whatever an address holds,
// each target stays one record and no address can add a record, a field or a
// label of its own.
namespace ResultFormat {

// One JSON object (RFC 8259) and a line feed:
//   {"address":"127.0.0.1","port":null,"kind":"icmp","ok":true,"rtt_ms":0.042,
//    "reason":null}
// port is the port checked, or null for an echo; kind is "icmp", "tcp" or
// "http"; rtt_ms the round-trip time in milliseconds, or null for a failure
// (an HTTP(S) target's time to the first byte, the median of several
// echoes); reason null for a success, else why it failed
// (ProbeOutcome::reasonText: "timeout", "status 503"). An HTTP(S) target,
// and an ICMP one of several echoes, adds, in this order: status (the HTTP
// status or null), loss (the share of echoes lost, 0 to 1, or null),
// rtt_min_ms, rtt_median_ms, rtt_max_ms (of the replies, or null) and
// cert_days (whole days until the certificate expires, or null). The
// address (an HTTP(S) target's URL) is the list's text: well-formed UTF-8 as it is, quotes,
// backslashes, control characters and EscapedText::isHiddenControl ones
// escaped, and each byte b that is no
// part of well-formed UTF-8 as the lone surrogate \udc<b> (as Python's
// "surrogateescape" and the program's own ByteText read them).
QByteArray jsonLine(const CItem &target, const ProbeOutcome &outcome);

// The string as a JSON string literal, quotes included.
QByteArray jsonString(const QByteArray &text);

// The whole exposition in the OpenMetrics text format, ending with "# EOF":
// the gauge families hollerix_probe_success (1 or 0) and
// hollerix_probe_duration_seconds (successes only), then, only when a
// target has them, hollerix_probe_http_status_code (HTTP(S) targets),
// hollerix_probe_loss_ratio (ICMP targets of several echoes) and
// hollerix_probe_ssl_earliest_cert_expiry (HTTPS, in seconds since 1970),
// each sample labelled address, port (empty for an echo) and kind. Label values hold the address
// as the text output shows it (EscapedText::escapeToUtf8), escaped as the
// format asks. A target whose labels equal an earlier one's (the same
// target twice in the list) gives no second sample, which the format does
// not allow.
using Results = std::vector<std::pair<const CItem *, ProbeOutcome>>;
QByteArray openMetrics(const Results &results);

// A label value in the OpenMetrics text format, quotes included.
QByteArray labelValue(const QByteArray &text);

} // namespace ResultFormat
