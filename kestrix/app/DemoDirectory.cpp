#include "DemoDirectory.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace {

QByteArray readProcFile(const char *name)
{
    QFile file(QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QString DemoDirectory::path()
{
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(base + QStringLiteral("/kestrix/demo"));
}

QByteArray DemoDirectory::settings(const QString &directory, const QString &templatePath)
{
    const QByteArray folder = QFile::encodeName(QDir::cleanPath(directory + QStringLiteral("/www")));
    const QByteArray lines[] = {
        "[Kestrix]",
        // The log tells every step; no clock, no mail, no dial-up hang-up.
        "LOGReset=True;", "LOGConnection=True;", "LOGMail=False;", "LOGTime=False;", "AutoDisconnect=False;",
        "StartupState=0;", "DialOnDemand=False;", "NTPactive=False;", "AutoSyncStartup=False;",
        "AutoSyncOnline=False;",
        // The first address found publishes the page; the exit leaves it.
        "AutoONline=True;", "AutoOFFline=False;", "AutoTray=False;", "MailCheckStartup=False;",
        "LogonTimeout=60;", "LogoffTimeout=45;", "MailCheckInterval=5;",
        "Active1=True;", "RemoteHost1=file://" + folder + ";", "Login1=;", "Password1=;",
        "Template1=" + QFile::encodeName(templatePath) + ";", "LocalFile1=Kestrix.htm;", "RemoteFile1=index.html;",
        "IPDummy1=NOT.ON.LINE.NOW;", "DateTimeDummy1=<$DateTime>;", "HTTPDummy1=HTTP Server NOT available;",
        "FTPDummy1=FTP Server NOT available;", "AutoHTTP1=False;", "AutoFTP1=False;", "RetryImmediate1=False;",
        "RetryCount1=0;",
    };
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + "\r\n";
    return text;
}

QString DemoDirectory::prepare(const QString &directory, const QString &templatePath)
{
    // A value ends at ';': a path holding one cannot be written.
    if (directory.contains(QLatin1Char(';')) || templatePath.contains(QLatin1Char(';')))
        return QStringLiteral("the demo cannot use a path with a ';' in it: %1").arg(directory);
    if (!QFile::exists(templatePath))
        return QStringLiteral("the sample template %1 is missing").arg(templatePath);
    const QString www = directory + QStringLiteral("/www");
    if (!QDir().mkpath(www))
        return QStringLiteral("cannot create %1").arg(www);
    QSaveFile ini(directory + QStringLiteral("/Kestrix.INI"));
    if (!ini.open(QIODevice::WriteOnly) || ini.write(settings(directory, templatePath)) < 0 || !ini.commit())
        return QStringLiteral("cannot write %1: %2").arg(ini.fileName(), ini.errorString());
    QFile::setPermissions(ini.fileName(), QFile::ReadOwner | QFile::WriteOwner);
    return {};
}

bool DemoDirectory::hasDefaultRoute(const QByteArray &ipv4Routes, const QByteArray &ipv6Routes)
{
    // /proc/net/route: a header, then "Iface Destination Gateway Flags ..."
    // in hexadecimal; the default route has the destination 00000000 and
    // the mask 00000000 (the eighth field).
    const QList<QByteArray> v4 = ipv4Routes.split('\n');
    for (qsizetype i = 1; i < v4.size(); ++i) {
        const QList<QByteArray> f = v4.at(i).simplified().split(' ');
        if (f.size() >= 8 && f.at(1) == "00000000" && f.at(7) == "00000000")
            return true;
    }
    // /proc/net/ipv6_route: no header; destination and its prefix length
    // first; the loopback device's entries do not count.
    for (const QByteArray &line : ipv6Routes.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 10 && f.at(0) == QByteArray(32, '0') && f.at(1) == "00" && f.at(9) != "lo")
            return true;
    }
    return false;
}

bool DemoDirectory::hasDefaultRoute()
{
    return hasDefaultRoute(readProcFile("/proc/net/route"), readProcFile("/proc/net/ipv6_route"));
}

QStringList DemoDirectory::notices(const QString &directory, bool defaultRoute)
{
    const QString page = QDir::cleanPath(directory + QStringLiteral("/www/index.html"));
    QStringList lines{QStringLiteral("demo: the page is published to %1 (open file://%1); the settings and the log "
                                     "are in %2")
                          .arg(page, QDir::toNativeSeparators(directory))};
    if (!defaultRoute)
        lines << QStringLiteral("demo: this machine has no default route, so the page shows 127.0.0.1");
    return lines;
}
