#include "HelpViewer.h"
#include "HelpPage.h"

#include "common/HelpWindow.h"
#include "engine/IMessageBox.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

HelpViewer::HelpViewer(IMessageBox &messages, UrlOpener opener)
    : m_messages(messages)
    , m_open(opener ? std::move(opener) : UrlOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); }))
{
}

QString HelpViewer::helpFilePath()
{
    return HelpPage::filePath();
}

QString HelpViewer::helpWindowTitle()
{
    return QStringLiteral("Hollerix Help");
}

void HelpViewer::showHelp(const QString &path, QWidget *parent)
{
    if (!QFileInfo(path).isFile()) {
        m_messages.beep(MessageIcon::Exclamation);
        m_messages.showMessage(MessageIcon::Exclamation, QStringLiteral("The help file %1 was not found.")
                                                             .arg(QDir::toNativeSeparators(path)));
        return;
    }
    // The window deletes itself when closed; until then its parent owns it.
    HelpWindow::open(helpWindowTitle(), path, parent, m_open);
}
