#pragma once

#include "CItemList.h"

#include <QString>

#include <memory>

class IMessageBox;

// Saving and loading the list file, with the program's failure messages.
namespace ListFile {

// Writes the list over the file at path without truncating it (an older,
// longer file keeps its tail, which readers ignore), or creates it.
// On failure the message has been shown and false is returned.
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
