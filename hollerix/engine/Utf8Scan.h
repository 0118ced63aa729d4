#pragma once

#include <QByteArray>

// Where a byte string holds well-formed UTF-8 (RFC 3629): no overlong forms,
// no encoded surrogates, nothing above U+10FFFF. Output that must be UTF-8
// (JSON, OpenMetrics, the alert command's environment) keeps such sequences
// and writes every other byte in an escaped form of its own.
namespace Utf8Scan {

// The length (1 to 4) of the well-formed sequence that starts at data[at],
// or 0 when none starts there.
int sequenceLength(const QByteArray &data, qsizetype at);

// The code point of the well-formed sequence of the given length at data[at].
char32_t decode(const QByteArray &data, qsizetype at, int length);

} // namespace Utf8Scan
