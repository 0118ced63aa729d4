#include "HelpViewer.h"

#include "common/HelpWindow.h"
#include "common/InstalledData.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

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
    HelpWindow::open(QStringLiteral("Kestrix Help"), path);
}
