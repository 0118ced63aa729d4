#pragma once

#include <QByteArray>

#include <sys/types.h>

// What both programs need to save a file safely and to clear up after a save
// that was killed: where a save of a path writes, and the temporary files
// such saves left beside it.
namespace LeftoverFiles {

// The file a path names once the symbolic links of its last part are
// followed, each relative to its own directory; the path itself when that is
// no link, or names nothing. Empty, with errno ELOOP, when the links go round.
QByteArray followLinks(QByteArray path);

// Whether name is that of a save's temporary file for the file named base.
using NameTest = bool (*)(const QByteArray &name, const QByteArray &base);

// Removes beside path, and beside the file a symbolic link at path leads
// to, what a save of this program left: names isTemporary accepts, regular
// files of this user with exactly mode, last written before beforeMs
// (milliseconds since the epoch; a save of another run going on now is
// newer).
void remove(const QByteArray &path, NameTest isTemporary, mode_t mode, qint64 beforeMs);

} // namespace LeftoverFiles
