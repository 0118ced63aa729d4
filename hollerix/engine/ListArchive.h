#pragma once

#include "CItemList.h"

#include <QByteArray>

#include <memory>
#include <optional>

class ByteSource;

// The stored form of a CItemList: the list's fields, then its targets, as an
// MFC object archive (classes "CItemList" and "CItem", schema 0).
namespace ListArchive {

// The complete bytes of a list file, with the block of added settings when
// one of them is not at its default; empty optional when a string is too
// long for the archive's length prefix.
std::optional<QByteArray> write(const CItemList &list);

struct ReadResult
{
    enum class Status {
        Loaded,      // list holds the list read
        NoObject,    // the file starts with a "no object" record
        FormatError, // not a valid list file
        ReadError,   // the source failed; osError holds the code
    };
    Status status = Status::NoObject;
    std::unique_ptr<CItemList> list;
    int osError = 0;
};

// What a list read from a file may expand to, far above any real list: a
// record that refers back to an earlier target costs two bytes in the file
// but a whole target in memory. Beyond either bound the file is refused as
// a format error.
constexpr quint32 maxTargets = 1000000;
// The text of the settings and of every target together, counted as often
// as the targets that hold it.
constexpr qint64 maxTextBytes = 64 * 1024 * 1024;

// Reads one list object, the block of added settings right behind it, if
// there is one (ListExtension), and the block of the targets' checks after
// that (TargetBlock); other bytes after the object are ignored.
ReadResult read(ByteSource &source);

} // namespace ListArchive
