#pragma once

#include <QDialog>

// "About Hollerix": the program icon and its version.
class CAboutDlg final : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget *parent = nullptr);

    static QString versionText();
};
