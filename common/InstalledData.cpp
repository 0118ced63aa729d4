#include "InstalledData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString binaryDirectory()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Qt knows the path only once an application object stands; the
    // kernel's link is where Qt takes it from too.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).path();
}

// directory: where the file is installed, relative to the binary's
// directory.
QString installedOrBeside(const QString &directory, const QString &name)
{
    const QDir binary(binaryDirectory());
    const QString installed = QDir::cleanPath(binary.filePath(directory + QLatin1Char('/') + name));
    if (QFileInfo(installed).isFile())
        return installed;
    return binary.filePath(name);
}

} // namespace

QString InstalledData::filePath(const QString &program, const QString &name)
{
    // KH_DATA_FROM_BIN, set by the build: "../share" for the usual layout.
    return installedOrBeside(QStringLiteral(KH_DATA_FROM_BIN) + QLatin1Char('/') + program, name);
}

QString InstalledData::modulePath(const QString &program, const QString &name)
{
    // KH_LIBRARY_FROM_BIN, set by the build: "../lib" for the usual layout.
    // A directory of its own below lib/<program>/, so that the package does
    // not take the modules for shared libraries that want ldconfig.
    return installedOrBeside(QStringLiteral(KH_LIBRARY_FROM_BIN) + QLatin1Char('/') + program
                                 + QStringLiteral("/modules"),
                             name);
}
