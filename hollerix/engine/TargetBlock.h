#pragma once

#include <QByteArray>

class CItemList;

// The targets' checks (TargetChecks: HTTP(S) targets, several echoes) are
// stored in a second block behind the list object and the block of added
// settings (ListExtension), where readers of the earlier formats look no
// further. A list whose targets all have the default checks is written
// without it, byte for byte as before.
//
// The block, all integers little-endian:
//
//   8 bytes   "HxChecks"
//   2 bytes   version, 1
//   4 bytes   L, the length of the records that follow, at most maxRecords
//   L bytes   a record for each target with checks of its own:
//               4 bytes  the target's index in the list, from 0
//               2 bytes  n, the number of fields
//               n fields, each: 2 bytes key, 4 bytes length, the value
//             (texts as their bytes, numbers as 4 bytes, signed)
//   4 bytes   CRC-32 of those L bytes
//
// A field a reader does not know is skipped by its length, a record for an
// index the list does not have is ignored, and a field whose value does not
// fit its kind leaves the default. Anything else malformed (lengths past the
// end, a bad CRC) makes the whole block count as absent.
namespace TargetBlock {

// 10,000 targets of a 4 KiB URL and keyword each fit with room to spare.
constexpr qint64 maxRecords = 64 * 1024 * 1024;
constexpr qint64 maxBlock = 8 + 2 + 4 + maxRecords + 4;
// The most bytes a text field holds.
constexpr qint64 maxText = 65536;

QByteArray write(const CItemList &list);

// Applies a block at the start of bytes; false (and nothing changed) when
// the bytes do not start with a well-formed one.
bool read(const QByteArray &bytes, CItemList &list);

} // namespace TargetBlock
