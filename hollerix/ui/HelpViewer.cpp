#include "HelpViewer.h"
#include "HelpPage.h"

#include "engine/IMessageBox.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QVBoxLayout>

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
    if (m_open(QUrl::fromLocalFile(path)))
        return;
    // The window deletes itself when closed; until then its parent owns it.
    auto *window = new QDialog(parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("helpWindow"));
    window->setWindowTitle(helpWindowTitle());
    auto *browser = new QTextBrowser(window);
    browser->setOpenExternalLinks(true);
    browser->setSource(QUrl::fromLocalFile(path));
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(browser);
    window->resize(640, 560);
    window->show();
}
