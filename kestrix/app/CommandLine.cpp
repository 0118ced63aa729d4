#include "CommandLine.h"

#include "common/InstalledData.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

QString KestrixOptions::dir()
{
    return QStringLiteral("dir");
}

QString KestrixOptions::configHome()
{
    return QStringLiteral("config-home");
}

QString KestrixOptions::setPassword()
{
    return QStringLiteral("set-password");
}

QString KestrixOptions::trustHost()
{
    return QStringLiteral("trust-host");
}

QString KestrixOptions::demo()
{
    return QStringLiteral("demo");
}

void describeKestrix(QCommandLineParser &parser)
{
    QCoreApplication::setApplicationName(QStringLiteral("Kestrix"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KESTRIX_VERSION));
    parser.setApplicationDescription(
        QStringLiteral("Kestrix: dynamic IP address tracker, POP checker, and clock synchronizer.\n"
                       "Keeps Kestrix.INI and Kestrix.LOG in the directory it is started from, or in\n"
                       "the one --dir or --config-home names. Help page: %1")
            .arg(QDir::toNativeSeparators(
                InstalledData::filePath(QStringLiteral("kestrix"), QStringLiteral("Kestrix.html")))));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({KestrixOptions::dir(),
                      QStringLiteral("Keep Kestrix.INI and Kestrix.LOG in <DIR> instead of the working directory."),
                      QStringLiteral("DIR")});
    parser.addOption({KestrixOptions::configHome(),
                      QStringLiteral("Keep them in ${XDG_CONFIG_HOME:-~/.config}/kestrix (created 0700), as the "
                                     "desktop entry and the user service do.")});
    parser.addOption({KestrixOptions::setPassword(),
                      QStringLiteral("Set the password of <SLOT> (link1..link5, mailbox1..mailbox5) in Kestrix.INI, "
                                     "read from standard input or asked for without echo, and exit."),
                      QStringLiteral("SLOT")});
    parser.addOption({KestrixOptions::trustHost(),
                      QStringLiteral("Trust the server of <SLOT> (link1..link5, mail1..mail5) once: for an sftp:// "
                                     "link show its host key's SHA256 fingerprint, ask, and add the key to "
                                     "~/.ssh/known_hosts; for a TLS server show its certificate's SHA-256 "
                                     "fingerprint, ask, and pin it in Kestrix.trust; then exit."),
                      QStringLiteral("SLOT")});
    parser.addOption({KestrixOptions::demo(),
                      QStringLiteral("Run on a demo directory of its own, ${XDG_CACHE_HOME:-~/.cache}/kestrix/demo, "
                                     "whose one link publishes the sample page into its www/ folder; it sets no "
                                     "clock and sends nothing off the machine.")});
}

bool needsNoWindow(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--") // nothing after it is an option
            break;
        for (const char *option : {"-h", "--help", "-?", "--help-all", "-v", "--version", "--headless"}) {
            if (arg == option)
                return true;
        }
        if (arg == "--set-password" || arg.startsWith("--set-password="))
            return true;
        if (arg == "--trust-host" || arg.startsWith("--trust-host="))
            return true;
    }
    return false;
}
