#include "ProcessCommandRunner.h"

#include "common/SignalBridge.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace {

void startDetached(QStringList arguments, const ICommandRunner::Environment *variables)
{
    if (arguments.isEmpty())
        return;
    QProcess process;
    process.setProgram(arguments.takeFirst());
    process.setArguments(arguments);
    if (variables) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, value] : *variables)
            environment.insert(name, value);
        process.setProcessEnvironment(environment);
    }
    // The command gets the signals as a program expects them, not as this
    // one holds them: ignored here (under nohup, say), SIGTERM could not end
    // it. A detached start runs no child modifier, so the parent's
    // dispositions are defaults for the moment of the fork, the signals
    // blocked meanwhile (the child starts with none blocked).
    const SignalBridge::DefaultsForChild defaults;
    process.startDetached();
}

} // namespace

void ProcessCommandRunner::start(const QString &commandLine)
{
    startDetached(QProcess::splitCommand(commandLine), nullptr);
}

void ProcessCommandRunner::startWithEnvironment(const QString &commandLine, const Environment &variables)
{
    startDetached(QProcess::splitCommand(commandLine), &variables);
}
