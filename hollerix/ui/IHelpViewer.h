#pragma once

#include <QString>

class QWidget;

// Opens the program's help page at its contents.
class IHelpViewer
{
public:
    virtual ~IHelpViewer() = default;
    virtual void showHelp(const QString &path, QWidget *parent) = 0;
};
