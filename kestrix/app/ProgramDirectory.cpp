#include "ProgramDirectory.h"

#include "CommandLine.h"
#include "DemoDirectory.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

ProgramDirectory failed(const QString &error)
{
    return {QString(), error};
}

ProgramDirectory existing(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return failed(QStringLiteral("%1 does not exist").arg(QDir::toNativeSeparators(path)));
    if (!info.isDir())
        return failed(QStringLiteral("%1 is not a directory").arg(QDir::toNativeSeparators(path)));
    return {info.absoluteFilePath(), QString()};
}

// Creates each missing directory on the way to path with mode 0700, the
// mode the XDG rules ask for.
QString makePrivatePath(const QString &path)
{
    const QString clean = QDir::cleanPath(path);
    qsizetype at = 1;
    while (at <= clean.size()) {
        qsizetype next = clean.indexOf(QLatin1Char('/'), at);
        if (next < 0)
            next = clean.size();
        const QString part = clean.left(next);
        if (::mkdir(QFile::encodeName(part).constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("cannot create %1: %2").arg(QDir::toNativeSeparators(part),
                                                              QString::fromLocal8Bit(std::strerror(errno)));
        at = next + 1;
    }
    return {};
}

} // namespace

QString ProgramDirectory::configHome()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/kestrix"));
}

ProgramDirectory ProgramDirectory::choose(const QCommandLineParser &parser)
{
    if (parser.isSet(KestrixOptions::dir()))
        return existing(parser.value(KestrixOptions::dir()));
    if (parser.isSet(KestrixOptions::configHome()) || parser.isSet(KestrixOptions::demo())) {
        const QString home = parser.isSet(KestrixOptions::demo()) ? DemoDirectory::path() : configHome();
        const QString error = makePrivatePath(home);
        if (!error.isEmpty())
            return failed(error);
        return existing(home);
    }
    return existing(QDir::currentPath());
}
