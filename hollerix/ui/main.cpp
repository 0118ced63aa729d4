#include "CheckCommand.h"
#include "CommandLine.h"
#include "HelpPage.h"
#include "ListTextCommand.h"
#include "ServeModule.h"
#include "WindowModule.h"

#include "common/SignalBridge.h"
#include "engine/DescriptorLimit.h"

#include <QCoreApplication>
#include <QStringList>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QStringList arguments(int argc, char *argv[])
{
    QStringList result;
    for (int i = 0; i < argc; ++i)
        result << QString::fromLocal8Bit(argv[i]);
    return result;
}

// Without one, the window's QApplication would abort.
bool hasDisplay(const QStringList &arguments)
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || arguments.contains(QStringLiteral("-platform"))
        || arguments.contains(QStringLiteral("--platform"));
}

// The window, not one of the commands that end without one.
bool opensTheWindow(int argc, char *argv[])
{
    for (const char *command : {"--check", "--export", "--import", "--serve"}) {
        if (argc >= 2 && std::strcmp(argv[1], command) == 0)
            return false;
    }
    return CommandLine::parse(arguments(argc, argv)).action == CommandLine::Request::Action::Window;
}

} // namespace

int main(int argc, char *argv[])
{
    // The window's bridge takes a signal that comes before it stands; the
    // commands without a window end on one as any command does.
    SignalBridge::holdEndSignals();
    // The exporter stops cleanly on them through a bridge of its own.
    const bool serving = argc >= 2 && std::strcmp(argv[1], "--serve") == 0;
    if (!serving && !opensTheWindow(argc, argv))
        SignalBridge::releaseEndSignals();
    // Every probe in flight holds a descriptor: take all the system allows.
    DescriptorLimit::raiseSoftToHard();
    if (argc >= 2 && std::strcmp(argv[1], "--check") == 0) {
        const CheckOptions options = CheckOptions::parse(arguments(argc, argv).mid(2));
        if (options.help) {
            std::fputs(CheckOptions::usage().toLocal8Bit().constData(), stdout);
            return 0;
        }
        if (!options.error.isEmpty()) {
            std::fprintf(stderr, "hollerix: %s\n%s", options.error.toLocal8Bit().constData(),
                         CheckOptions::usage().toLocal8Bit().constData());
            return 2;
        }
        // No window and no event loop: the cycle runs on this thread, its
        // output fully buffered even on a terminal; the command flushes
        // whenever a probe makes it wait. Nothing in it needs an
        // application object, whose start and end weigh as much as the
        // probes of a short list: only the locale it would set.
        std::setlocale(LC_ALL, "");
        static char buffer[64 * 1024];
        std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
        const int status = CheckCommand::run(options);
        // Everything the command wrote is out once standard output is
        // flushed (the log is written line by line, unbuffered): the
        // libraries' teardown has nothing left to do.
        std::fflush(stdout);
        std::_Exit(status);
    }
    // The exporter's libraries load only now.
    if (serving)
        return ServeModule::run(argc, argv);
    // The list as text, without a display.
    if (argc >= 2 && std::strcmp(argv[1], "--export") == 0) {
        if (argc < 3) {
            std::fputs(ListTextCommand::usage().toLocal8Bit().constData(), stderr);
            return 2;
        }
        return ListTextCommand::exportList(arguments(argc, argv).mid(2).join(QLatin1Char(' ')));
    }
    if (argc >= 2 && std::strcmp(argv[1], "--import") == 0) {
        if (argc != 4) {
            std::fputs(ListTextCommand::usage().toLocal8Bit().constData(), stderr);
            return 2;
        }
        const QStringList words = arguments(argc, argv);
        return ListTextCommand::importList(words.at(2), words.at(3));
    }

    // Told before QApplication exists: it needs a display, and these do not.
    const CommandLine::Request request = CommandLine::parse(arguments(argc, argv));
    if (request.action != CommandLine::Request::Action::Window) {
        QCoreApplication app(argc, argv);
        switch (request.action) {
        case CommandLine::Request::Action::Check:
            return CheckCommand::run(request.checkPath);
        case CommandLine::Request::Action::Help:
            std::fputs(CommandLine::usage(HelpPage::filePath()).toLocal8Bit().constData(), stdout);
            return 0;
        case CommandLine::Request::Action::Version:
            std::printf("Hollerix %s\n", HOLLERIX_VERSION);
            return 0;
        case CommandLine::Request::Action::Error:
        case CommandLine::Request::Action::Window:
            break;
        }
        std::fprintf(stderr, "hollerix: %s\nTry 'hollerix --help'.\n", request.error.toLocal8Bit().constData());
        return 2;
    }

    if (!hasDisplay(arguments(argc, argv))) {
        std::fprintf(stderr, "hollerix: no display found; the window needs one (hollerix --check FILE does not)\n");
        return 2;
    }

    // The window's libraries load only now.
    return WindowModule::run(argc, argv);
}
