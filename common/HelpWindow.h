#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>

class QLabel;

// The program's HTML help in a window of its own, which shows whether or
// not a browser is installed (xdg-open reports success before it finds
// none), with an "Open in browser" action for those who have one.
class HelpWindow final : public QDialog
{
    Q_OBJECT
public:
    // Hands the page to the desktop's browser: QDesktopServices::openUrl
    // unless a test stands in for it.
    using UrlOpener = std::function<bool(const QUrl &)>;

    HelpWindow(const QString &title, const QString &path, QWidget *parent = nullptr, UrlOpener opener = {});

    // The page in a new window that deletes itself when closed.
    static HelpWindow *open(const QString &title, const QString &path, QWidget *parent = nullptr,
                            UrlOpener opener = {});

private:
    void openInBrowser();

    QUrl m_page;
    UrlOpener m_open;
    QLabel *m_note;
};
