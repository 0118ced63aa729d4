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

// fromBinary: the directory relative to the binary's directory, set by the
// build.
QString installedOrBeside(const char *fromBinary, const QString &program, const QString &name)
{
    const QDir binary(binaryDirectory());
    const QString installed = QDir::cleanPath(
        binary.filePath(QLatin1String(fromBinary) + QLatin1Char('/') + program + QLatin1Char('/') + name));
    if (QFileInfo(installed).isFile())
        return installed;
    return binary.filePath(name);
}

} // namespace

QString InstalledData::filePath(const QString &program, const QString &name)
{
    // "../share" for the usual layout.
    return installedOrBeside(KH_DATA_FROM_BIN, program, name);
}

QString InstalledData::libraryPath(const QString &program, const QString &name)
{
    // "../lib" for the usual layout.
    return installedOrBeside(KH_LIBRARY_FROM_BIN, program, name);
}
