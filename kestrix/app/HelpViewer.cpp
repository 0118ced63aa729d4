#include "HelpViewer.h"

#include "common/InstalledData.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

QString helpFilePath()
{
    return InstalledData::filePath(QStringLiteral("kestrix"), QStringLiteral("Kestrix.html"));
}

void openHelp()
{
    const QString path = helpFilePath();
    if (!QFileInfo::exists(path)) {
        QMessageBox::warning(nullptr, QStringLiteral("Kestrix"),
                             QStringLiteral("The help file %1 was not found.").arg(QDir::toNativeSeparators(path)));
        return;
    }
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return;
    auto *window = new QDialog;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("Kestrix Help"));
    auto *browser = new QTextBrowser(window);
    browser->setSource(QUrl::fromLocalFile(path));
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(browser);
    window->resize(640, 560);
    window->show();
}
