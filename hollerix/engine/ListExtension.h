#pragma once

#include <QByteArray>

class CItemList;

// The settings that came after the original list file (alert after N
// failures, recovery notices, the round-trip time in the log, the probes a
// cycle keeps in flight) are stored in a block behind the list object, where
// readers of the original format look no further. A list whose added
// settings all have their defaults is written without the block, byte for
// byte as before.
//
// The block, all integers little-endian:
//
//   8 bytes   "Hollerix"
//   2 bytes   version, 1
//   4 bytes   L, the length of the text that follows, at most maxText
//   L bytes   lines "key=value" each ended by a line feed, ASCII: alert_after,
//             notify_recovery, log_rtt and probes_in_flight with decimal
//             values, then clear_after only when it is not 1
//   4 bytes   CRC-32 (as zlib computes it) of those L bytes
//
// Bytes that do not form such a block (the tail of an older, longer file, say)
// are ignored, and so are keys a reader does not know. A key the block lacks
// keeps its default: a block written before probes_in_flight existed reads
// as 1.
namespace ListExtension {

constexpr qint64 maxText = 65536;
constexpr qint64 maxBlock = 8 + 2 + 4 + maxText + 4;

// Whether every added setting has its default.
bool hasDefaults(const CItemList &list);

// The block for the list; empty when the list has the defaults.
QByteArray write(const CItemList &list);

// Applies the settings of a block at the start of bytes; false (and nothing
// changed) when the bytes do not start with a well-formed block.
bool read(const QByteArray &bytes, CItemList &list);

quint32 crc32(const QByteArray &data);

// The size of the well-formed block at the start of bytes; 0 when there is
// none.
qsizetype blockSize(const QByteArray &bytes);

} // namespace ListExtension
