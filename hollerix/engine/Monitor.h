#pragma once

#include "CItemList.h"
#include "AlertText.h"
#include "CheckLog.h"
#include "FailureStreaks.h"
#include "ProbeOutcome.h"
#include "TargetResults.h"

#include <QObject>

#include <functional>
#include <memory>

class CheckCycle;
class ICommandRunner;
class IMessageBox;
class IMonitorView;
class IPeriodTimer;
class ITargetProbe;
class SoundPlayer;

// The monitor's check cycles: timed monitoring (Start, Stop, the period
// timer), Ping Now, and the alerts after a failed timed cycle, over the
// current target list.
//
// Cycles never overlap: a timer expiry or a Ping Now that comes while a cycle
// (or its alerts) is running is held back and runs when that cycle has ended.
//
// A failed timed cycle raises the alerts once one of its targets has failed
// the list's m_nAlertAfter timed cycles in a row (1, the default: every
// failed timed cycle). The message box lists the targets reported failing
// and the command gets them in its environment (AlertText). With
// m_bNotifyRecovery, a timed cycle in which a reported target answers again
// and none is reported failing shows a notice (message box and command,
// no sound). Ping Now cycles count for neither.
//
// The list it checks is the window's document's; a monitor given none (the
// tests', the benchmark's) keeps one of its own.
class Monitor : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        IPeriodTimer &timer;
        IMessageBox &messages;
        SoundPlayer &sound;
        ICommandRunner &command;
        IMonitorView &view;
        std::shared_ptr<ITargetProbe> probe;
        CheckLog::LocalTime clock = {};
        // The list to check; it outlives the monitor.
        CItemList *list = nullptr;
    };

    explicit Monitor(Services services, QObject *parent = nullptr);
    ~Monitor() override;

    CItemList &list() { return *m_pList; }
    const CItemList &list() const { return *m_pList; }

    void OnStart();
    void OnStop();
    // False when the id is not the period timer's (the caller's default
    // handling applies then).
    bool OnTimer(quint32 id);
    void OnPingNow();
    // The program is ending (SIGTERM): monitoring stops and nothing more
    // starts, neither a cycle held back nor the alerts still to come of a
    // cycle whose message box is up. A command already started runs on.
    void shutDown();

    // Runs one cycle; done gets the all-succeeded flag (true for an empty
    // list) once the worker has ended.
    void CheckAll(std::function<void(bool allSucceeded)> done);

    // Monitoring is on, or a cycle is running. Drives the enabled states.
    bool isRunning() const { return m_bRunning; }
    bool isMonitoring() const { return m_bMonitoring; }
    bool isCycleRunning() const { return m_cycle != Cycle::None; }
    quint32 timerId() const { return m_nTimerId; }

    // Sets the list's logging mode; a cycle in progress uses it for its
    // following probes.
    void setLogMode(qint32 mode);

    // Sets the list's count of probes a cycle keeps in flight (1, the
    // default, checks one target after another). A cycle takes it when it
    // starts, brought within 1 to CycleRunner::maxInFlight; rows, log lines
    // and the cycle's result come in list order either way.
    void setProbesInFlight(int count);
    // The time from the end of a timed cycle to the next, in milliseconds,
    // instead of the list's m_nPeriod minutes (the exporter's --interval);
    // 0 goes back to the list's.
    void setPeriodMs(quint64 ms) { m_periodMs = ms; }
    // The list's count, as it holds it.
    int probesInFlight() const { return m_pList->m_nProbesInFlight; }

    // What this run's last cycle over the target found; null for a target
    // not probed since it was added, edited or loaded.
    const ProbeOutcome *lastOutcome(const CItem &target) const { return m_results.find(target); }
    // The outcomes of the cycle that ended last, in the order of the list it
    // ran over.
    const std::vector<ProbeOutcome> &lastOutcomes() const { return m_results.outcomes(); }
    // The list was replaced: nothing found before is kept, failure counts
    // included.
    void forgetResults();
    // Failed timed cycles in a row of the target as it is now.
    int failureStreak(const CItem &target) const { return m_streaks.streak(target); }

    static QString failureMessage();

Q_SIGNALS:
    // A cycle's probes begin.
    void cycleStarted();
    // After every cycle (and, for a timed one, after its alerts).
    void cycleFinished(bool allSucceeded);

private:
    enum class Cycle {
        None,
        Timed,
        Ping,
    };

    void runTimedCycle();
    void timedCycleDone(bool allSucceeded);
    void raiseAlerts(const AlertText::Targets &targets);
    void raiseRecoveryNotice(const AlertText::Targets &targets);
    void armPeriodTimer(quint64 intervalMs);
    void updateRunning();
    void runPending();

    Services m_services;
    std::unique_ptr<CItemList> m_ownList;
    CItemList *m_pList = nullptr;
    std::unique_ptr<CheckCycle> m_checkCycle;
    // The outcomes of the cycle that ended last, in list order.
    TargetResults m_results;
    FailureStreaks m_streaks;
    bool m_bRunning = false;
    bool m_bMonitoring = false;
    quint32 m_nTimerId = 0;
    Cycle m_cycle = Cycle::None;
    bool m_pendingTimed = false;
    bool m_pendingPing = false;
    bool m_shutDown = false;
    quint64 m_periodMs = 0;
};
