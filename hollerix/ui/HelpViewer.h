#pragma once

#include "IHelpViewer.h"

#include <QUrl>

#include <functional>

class IMessageBox;

// Opens the HTML help in a help window of the program's own, whose "Open in
// browser" hands it to the desktop's browser.
class HelpViewer final : public IHelpViewer
{
public:
    using UrlOpener = std::function<bool(const QUrl &)>;

    // The opener stands in for QDesktopServices::openUrl behind "Open in
    // browser".
    explicit HelpViewer(IMessageBox &messages, UrlOpener opener = {});

    void showHelp(const QString &path, QWidget *parent) override;

    // The page under the install prefix's share/hollerix/, or beside the
    // program in the build tree.
    static QString helpFilePath();
    static QString helpWindowTitle();

private:
    IMessageBox &m_messages;
    UrlOpener m_open;
};
