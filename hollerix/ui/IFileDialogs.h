#pragma once

#include <QString>

class QWidget;

// The window's standard file dialogs. Each returns the chosen full path, or
// an empty text when the user cancelled.
class IFileDialogs
{
public:
    virtual ~IFileDialogs() = default;
    // Save List: ".hxl", asks before overwriting.
    virtual QString saveList(QWidget *parent) = 0;
    // Load List: ".hxl".
    virtual QString openList(QWidget *parent) = 0;
    // The sound alert: ".wav".
    virtual QString openSound(QWidget *parent) = 0;
    // The log file: ".log", no overwrite prompt (the log is appended to).
    virtual QString saveLog(QWidget *parent) = 0;
};
