#pragma once

#include "InstanceLock.h"

#include "common/SignalBridge.h"

#include <QStringList>

#include <memory>
#include <optional>

class QCommandLineParser;

// What both programs do between reading the command line and starting the
// tracker: choose the directory, run --set-password when asked, take the
// directory's lock and make the directory the working one, so that the
// tracker and every relative path in the settings start from it.
//
// A second Kestrix on a directory in use says which directory that is and
// ends with status 2; with a window, it first asks the running one to bring
// its window forward.
//
// SIGTERM, SIGINT and SIGHUP are caught from just before the lock is taken:
// a Kestrix that holds its directory always ends through its exit sequence,
// however soon the signal comes. The password command, before that, still
// ends on Ctrl+C at once.
class ProgramStart
{
public:
    ProgramStart(const QCommandLineParser &parser, bool window);
    ~ProgramStart();

    // The exit status when the program ends here, before the tracker.
    std::optional<int> finished() const { return m_finished; }
    // The lock, held until this object goes.
    InstanceLock *lock() const { return m_lock.get(); }
    // The end signals caught since the lock was taken, for the tracker.
    SignalBridge &endSignals() const { return *m_endSignals; }
    // What the start has to tell beside the status (the demo's page), for
    // the window; standard error has had them.
    QStringList notices() const { return m_notices; }

private:
    std::optional<int> m_finished;
    std::unique_ptr<SignalBridge> m_endSignals;
    std::unique_ptr<InstanceLock> m_lock;
    QStringList m_notices;
};
