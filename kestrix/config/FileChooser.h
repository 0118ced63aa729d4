#pragma once

#include <QString>

#include <optional>

// What the setup pages ask of the system's file-open dialog.
struct FileOpenRequest
{
    QString title;
    QString filter;      // "All Files(*.*)|*.*|HTM files (*.htm)|*.htm"
    int filterIndex = 1; // 1-based, into the pairs of filter
    QString initialName;
    bool fileMustExist = false;
};

// Opens a file-open dialog. The program shows the system's dialog, tests
// answer from a script.
class FileChooser
{
public:
    virtual ~FileChooser() = default;
    // The chosen file's full path; empty when the user cancelled.
    virtual std::optional<QString> openFile(const FileOpenRequest &request) = 0;
};
