#include "FileDialogs.h"

FileDialogs::Setup FileDialogs::listSaveSetup()
{
    return {QFileDialog::AcceptSave, QStringLiteral("hxl"), QStringLiteral("Hollerix list (*.hxl)"), true};
}

FileDialogs::Setup FileDialogs::listOpenSetup()
{
    return {QFileDialog::AcceptOpen, QStringLiteral("hxl"), QStringLiteral("Hollerix list (*.hxl)"), true};
}

FileDialogs::Setup FileDialogs::soundOpenSetup()
{
    return {QFileDialog::AcceptOpen, QStringLiteral("wav"), QStringLiteral("Sounds (*.wav)"), true};
}

FileDialogs::Setup FileDialogs::logSaveSetup()
{
    return {QFileDialog::AcceptSave, QStringLiteral("log"), QStringLiteral("Log (*.log)"), false};
}

void FileDialogs::configure(QFileDialog &dialog, const Setup &setup)
{
    dialog.setAcceptMode(setup.mode);
    // A name that does not exist may be typed in every dialog; loading it
    // then reports the missing file.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(setup.filter);
    dialog.setDefaultSuffix(setup.defaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !setup.confirmOverwrite);
}

QString FileDialogs::run(QWidget *parent, const Setup &setup)
{
    QFileDialog dialog(parent);
    configure(dialog, setup);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

QString FileDialogs::saveList(QWidget *parent)
{
    return run(parent, listSaveSetup());
}

QString FileDialogs::openList(QWidget *parent)
{
    return run(parent, listOpenSetup());
}

QString FileDialogs::openSound(QWidget *parent)
{
    return run(parent, soundOpenSetup());
}

QString FileDialogs::saveLog(QWidget *parent)
{
    return run(parent, logSaveSetup());
}
