#pragma once

#include "CItemList.h"

#include <QString>

#include <memory>

class IMessageBox;

// Saving and loading the list file, with the program's failure messages.
namespace ListFile {

// Writes the list to the file at path (through a symbolic link, to the file
// it points to), or creates it. The new content goes to a temporary file
// beside it that then takes the file's place with its mode, so that a save
// that fails part way leaves the old file whole. On failure the message has
// been shown and false is returned.
bool SaveList(const CItemList &list, const QString &path, IMessageBox &messages);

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

} // namespace ListFile
