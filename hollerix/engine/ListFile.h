#pragma once

#include "CItemList.h"

#include <QDateTime>
#include <QString>

#include <memory>

class IMessageBox;

// Saving and loading the list file, with the program's failure messages.
namespace ListFile {

// Writes the list to the file at path (through a symbolic link, to the file
// it points to), or creates it. The new content goes to a temporary file
// beside it that then takes the file's place with its mode, so that a save
// that fails part way leaves the old file whole. A path that names a
// device, a pipe or a socket is refused without being opened, a directory
// as opening it would be. Temporary files that earlier saves killed part way
// left beside it go first (removeLeftovers). On failure the message has been
// shown and false is returned.
bool SaveList(const CItemList &list, const QString &path, IMessageBox &messages);

// Removes the temporary files that saves of path killed part way left
// beside it (and beside the file it links to): only regular files of this
// user, still private, under the name a save gives them, last written
// before the time given (a save of another run going on now is newer).
// When this program started.
QDateTime programStart();
void removeLeftovers(const QString &path, const QDateTime &before = programStart());

enum class LoadResult {
    Loaded,      // current now holds the list read
    NothingRead, // the file holds no object; current is unchanged
    OpenFailed,  // message shown; current is unchanged
    FormatError, // message shown; current is unchanged; the caller abandons the load
};

// Loads the file at path and, when a list was read, makes it the current one.
LoadResult LoadList(const QString &path, std::unique_ptr<CItemList> &current, IMessageBox &messages);

QString openFailedMessage(const QString &path, int osError);
QString loadFailedMessage(const QString &path, int osError);
QString fileOpenErrorMessage(const QString &path);
QString corruptedMessage();
QString notAFileMessage(const QString &path, const QString &kind);

} // namespace ListFile
