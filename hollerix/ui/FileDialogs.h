#pragma once

#include "IFileDialogs.h"

#include <QFileDialog>

// The file dialogs as QFileDialog shows them.
class FileDialogs final : public IFileDialogs
{
public:
    struct Setup
    {
        QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
        QString defaultSuffix;
        QString filter;
        bool confirmOverwrite = true;
    };
    static Setup listSaveSetup();
    static Setup listOpenSetup();
    static Setup soundOpenSetup();
    static Setup logSaveSetup();

    // Applies a setup to a dialog (shown by run(), or by a test).
    static void configure(QFileDialog &dialog, const Setup &setup);

    QString saveList(QWidget *parent) override;
    QString openList(QWidget *parent) override;
    QString openSound(QWidget *parent) override;
    QString saveLog(QWidget *parent) override;

private:
    static QString run(QWidget *parent, const Setup &setup);
};
