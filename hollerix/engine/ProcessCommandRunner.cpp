#include "ProcessCommandRunner.h"

#include <QProcess>
#include <QStringList>

void ProcessCommandRunner::start(const QString &commandLine)
{
    QStringList arguments = QProcess::splitCommand(commandLine);
    if (arguments.isEmpty())
        return;
    const QString program = arguments.takeFirst();
    QProcess::startDetached(program, arguments);
}
