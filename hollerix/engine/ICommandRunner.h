#pragma once

#include <QString>

// Starts a command line and does not wait for it or check that it started.
class ICommandRunner
{
public:
    virtual ~ICommandRunner() = default;
    virtual void start(const QString &commandLine) = 0;
};
