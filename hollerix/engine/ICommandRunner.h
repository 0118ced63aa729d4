#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Starts a command line and does not wait for it or check that it started.
class ICommandRunner
{
public:
    // Variables the command gets on top of the program's own environment.
    using Environment = QList<QPair<QString, QString>>;

    virtual ~ICommandRunner() = default;
    virtual void start(const QString &commandLine) = 0;
    // The same, with the variables added; a runner that has no environment
    // to give starts the command as start() does.
    virtual void startWithEnvironment(const QString &commandLine, const Environment &variables)
    {
        Q_UNUSED(variables);
        start(commandLine);
    }
};
