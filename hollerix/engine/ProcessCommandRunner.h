#pragma once

#include "ICommandRunner.h"

// Runs the command detached. The line is split into program and arguments
// with QProcess::splitCommand (double quotes group, no shell is involved), so
// nothing in it is interpreted as shell syntax.
class ProcessCommandRunner final : public ICommandRunner
{
public:
    void start(const QString &commandLine) override;
    // The variables are set for the command alone; the line itself is split
    // as above, so nothing in them can change what is run.
    void startWithEnvironment(const QString &commandLine, const Environment &variables) override;
};
