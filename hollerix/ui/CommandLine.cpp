#include "CommandLine.h"

namespace {

// Qt's own command-line options (QGuiApplication, QApplication and the
// xcb platform), with one dash or two.
const char *const QtOptionsWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                          "qwindowgeometry", "geometry", "qwindowtitle", "title",
                                          "qwindowicon", "icon", "session", "display", "name", "style",
                                          "stylesheet", "qmljsdebugger"};
const char *const QtFlags[] = {"reverse", "widgetcount", "testability", "nograb", "dograb", "sync"};

// 0 when argument is not one of Qt's options, else how many arguments it
// takes up (itself and its value).
int qtOptionLength(const QString &argument)
{
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    const bool valueAttached = equals >= 0;
    if (valueAttached)
        name.truncate(equals);
    for (const char *option : QtOptionsWithValue) {
        if (name == QLatin1String(option))
            return valueAttached ? 1 : 2;
    }
    for (const char *flag : QtFlags) {
        if (name == QLatin1String(flag) && !valueAttached)
            return 1;
    }
    return 0;
}

} // namespace

std::optional<QString> CommandLine::listPath(const QStringList &arguments)
{
    const qsizetype first = arguments.value(1) == QLatin1String("--") ? 2 : 1;
    if (arguments.size() <= first)
        return std::nullopt;
    return arguments.mid(first).join(QLatin1Char(' '));
}

CommandLine::Request CommandLine::parse(const QStringList &arguments)
{
    Request request;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--") || !argument.startsWith(QLatin1Char('-')) || argument.size() == 1)
            break; // the path begins (a lone "-" is a file name)
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")
            || argument == QLatin1String("-?")) {
            request.action = Request::Action::Help;
            return request;
        }
        if (argument == QLatin1String("-v") || argument == QLatin1String("--version")) {
            request.action = Request::Action::Version;
            return request;
        }
        if (argument == QLatin1String("--check")) {
            if (i + 1 >= arguments.size()) {
                request.action = Request::Action::Error;
                request.error = QStringLiteral("--check needs a list file: hollerix --check FILE");
                return request;
            }
            request.action = Request::Action::Check;
            request.checkPath = arguments.mid(i + 1).join(QLatin1Char(' '));
            return request;
        }
        if (const int length = qtOptionLength(argument)) {
            i += length - 1;
            continue;
        }
        request.action = Request::Action::Error;
        request.error = QStringLiteral("unknown option %1").arg(argument);
        return request;
    }
    return request;
}

QString CommandLine::usage(const QString &helpPage)
{
    return QStringLiteral(
               "Usage: hollerix [FILE]\n"
               "       hollerix --check [--format=text|json|openmetrics] [--no-log] [--parallel N]\n"
               "                        FILE | TARGET... | -\n"
               "       hollerix --export FILE\n"
               "       hollerix --import TEXT OUT.hxl\n"
               "       hollerix --check [OPTIONS] FILE | TARGET... | -\n"
               "       hollerix --serve [OPTIONS] [ADDRESS:]PORT FILE\n"
               "Hollerix: connection monitor. Checks a list of targets by ICMP echo or TCP connect,\n"
               "on demand or every N minutes, and raises alerts when a timed check finds a failure.\n"
               "\n"
               "  FILE          open the monitor with this list file (.hxl); all the words that\n"
               "                follow together form the one path\n"
               "  --check FILE  check every target of the list once, print one line per target\n"
               "                (address, port or ICMP, Yes or No, a failure's reason) and exit:\n"
               "                0 when all succeeded, 1 when any failed, 2 when the list could\n"
               "                not be loaded or a check could not be made here; targets\n"
               "                (icmp:HOST, tcp:HOST:PORT) or - (the list as text on standard\n"
               "                input) instead of FILE; hollerix --check --help has the rest\n"
               "  --format=text|json|openmetrics\n"
               "                with --check: the form of the result lines (text by default)\n"
               "  --no-log      with --check: do not write the list's log file\n"
               "  --parallel N  with --check: check up to N targets at a time (1 to 512)\n"
               "  --export FILE print the list file FILE as text on standard output\n"
               "  --import TEXT OUT.hxl\n"
               "                write the list file OUT.hxl from such a text (TEXT -: standard\n"
               "                input); hollerix --export alone has the rest\n"
               "  --serve [ADDRESS:]PORT FILE  run without a window as a Prometheus exporter:\n"
               "                check the list now and every period, raise its alerts, and\n"
               "                serve /metrics and /probe (127.0.0.1 unless ADDRESS says\n"
               "                otherwise); hollerix --serve --help has the rest\n"
               "  --            end of the options: what follows is the list file's path\n"
               "  -h, --help    show this help and exit\n"
               "  -v, --version show the version and exit\n"
               "\n"
               "Qt's own options (-platform, -display, -style...) are taken before FILE.\n"
               "Help page: %1\n")
        .arg(helpPage);
}
