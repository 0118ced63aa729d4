#pragma once

#include "CItem.h"
#include "CheckLog.h"
#include "ProbeOutcome.h"

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class CItemList;
class IRowResults;
class ITargetProbe;

// The record one cycle shares between the user-interface thread and its
// worker. The worker gets a copy of the targets (the list is not changed
// during a cycle, and the copy keeps the worker safe even if it were); the
// logging mode is read for every probe, so a change during a cycle applies to
// the following probes.
struct CheckResults
{
    std::vector<CItem> targets;
    // Outcome i is target i's, written by the worker before it hands the
    // row over; a target the worker did not reach stays a failure.
    std::vector<ProbeOutcome> outcomes;
    QByteArray logFile;
    std::atomic<qint32> logMode{0};
    // The list's m_bLogRtt when the cycle began.
    bool logRoundTrip = false;
    std::atomic<bool> allSucceeded{true};
    // Probes in flight at a time.
    int inFlight = 1;

    // Guards the way back to the user-interface thread: once abandoned, the
    // worker posts nothing more.
    std::mutex deliveryMutex;
    bool abandoned = false;
    QObject *context = nullptr;
    // The worker commits in list order: outcomes[0, committedRows) are final
    // and stay as they are, and the user-interface thread has set the rows
    // up to takenRows. The rows between are read from outcomes, not queued
    // (a queue of copies grew to the whole list when the user-interface
    // thread fell behind). The worker posts a call to set them only when it
    // commits with no row waiting, and never waits for it.
    size_t committedRows = 0;
    size_t takenRows = 0;
};

// One check cycle: a worker thread probes the targets (one at a time, or up
// to inFlight at a time), logs them and commits each result in list order
// (CycleRunner), queueing it for the user-interface thread, which sets the
// rows one by one in that order. Neither thread waits for the other;
// finished() is emitted on the user-interface thread once the worker has
// ended and every row has been set.
class CheckCycle : public QObject
{
    Q_OBJECT
public:
    CheckCycle(std::shared_ptr<ITargetProbe> probe, IRowResults &rows, CheckLog::LocalTime clock,
               QObject *parent = nullptr);
    // A cycle still running is abandoned: its worker finishes the probe in
    // hand and stops without touching this object or the rows again.
    ~CheckCycle() override;

    // Starts the worker over the list's targets; false when no thread could
    // be created (finished() is still emitted, as a failed cycle).
    bool start(const CItemList &list, int inFlight = 1);
    bool isRunning() const { return m_running; }
    // Each target's outcome, in list order; complete once finished() has
    // been emitted.
    const std::vector<ProbeOutcome> &outcomes() const { return m_results->outcomes; }
    // The same, handed over once finished() has been emitted (a long list's
    // outcomes are not copied); outcomes() is empty afterwards. The worker
    // is done with the targets' copy by then: it goes too, so that it and
    // what is built from the outcomes are never in memory together.
    std::vector<ProbeOutcome> takeOutcomes()
    {
        std::vector<CItem>().swap(m_results->targets);
        return std::move(m_results->outcomes);
    }
    void setLogMode(qint32 mode);

    // The worker function.
    static int CheckThreadProc(std::shared_ptr<CheckResults> results, std::shared_ptr<ITargetProbe> probe,
                               CheckLog::LocalTime clock);

Q_SIGNALS:
    void finished(bool allSucceeded);

private:
    void deliverRows();
    void onWorkerEnded();

    std::shared_ptr<ITargetProbe> m_probe;
    IRowResults &m_rows;
    CheckLog::LocalTime m_clock;
    std::shared_ptr<CheckResults> m_results;
    std::thread m_worker;
    bool m_running = false;
};
