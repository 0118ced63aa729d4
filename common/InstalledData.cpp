#include "InstalledData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString InstalledData::filePath(const QString &program, const QString &name)
{
    // KH_DATA_FROM_BIN: the data directory relative to the binary's
    // directory ("../share" for the usual layout), set by the build.
    const QDir binary(QCoreApplication::applicationDirPath());
    const QString installed = QDir::cleanPath(
        binary.filePath(QStringLiteral(KH_DATA_FROM_BIN) + QLatin1Char('/') + program + QLatin1Char('/') + name));
    if (QFileInfo(installed).isFile())
        return installed;
    return binary.filePath(name);
}
