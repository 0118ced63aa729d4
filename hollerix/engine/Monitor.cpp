#include "Monitor.h"

#include "CheckCycle.h"
#include "CycleRunner.h"
#include "ICommandRunner.h"
#include "IMessageBox.h"
#include "IMonitorView.h"
#include "IPeriodTimer.h"

#include "common/ByteText.h"
#include "common/SoundPlayer.h"

#include <algorithm>

Monitor::Monitor(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_ownList(m_services.list ? nullptr : std::make_unique<CItemList>())
    , m_pList(m_services.list ? m_services.list : m_ownList.get())
{
    m_services.timer.setHandler([this](quint32 id) { OnTimer(id); });
}

Monitor::~Monitor()
{
    m_services.timer.setHandler({});
    if (m_nTimerId != 0)
        m_services.timer.killTimer(m_nTimerId);
}

QString Monitor::failureMessage()
{
    return QStringLiteral("One or more connection failed!");
}

void Monitor::forgetResults()
{
    m_results.clear();
    m_streaks.clear();
}

void Monitor::setLogMode(qint32 mode)
{
    m_pList->m_nLogMode = mode;
    if (m_checkCycle)
        m_checkCycle->setLogMode(mode);
}

void Monitor::setProbesInFlight(int count)
{
    m_pList->m_nProbesInFlight = count;
}

void Monitor::armPeriodTimer(quint64 intervalMs)
{
    if (m_nTimerId != 0)
        m_services.timer.killTimer(m_nTimerId);
    m_nTimerId = m_services.timer.setTimer(intervalMs);
}

void Monitor::updateRunning()
{
    m_bRunning = m_bMonitoring || m_cycle != Cycle::None;
    m_services.view.updateControls();
}

void Monitor::OnStart()
{
    // 1 ms: the first cycle starts at once.
    armPeriodTimer(1);
    m_bMonitoring = true;
    updateRunning();
}

void Monitor::shutDown()
{
    m_shutDown = true;
    m_pendingPing = false;
    OnStop();
}

void Monitor::OnStop()
{
    if (m_nTimerId != 0) {
        m_services.timer.killTimer(m_nTimerId);
        m_nTimerId = 0;
    }
    m_bMonitoring = false;
    m_pendingTimed = false;
    updateRunning();
}

bool Monitor::OnTimer(quint32 id)
{
    if (id == 0 || id != m_nTimerId)
        return false;
    m_services.timer.killTimer(m_nTimerId);
    m_nTimerId = 0;
    if (m_cycle != Cycle::None) {
        m_pendingTimed = true;
        return true;
    }
    runTimedCycle();
    return true;
}

void Monitor::OnPingNow()
{
    if (m_cycle != Cycle::None) {
        m_pendingPing = true;
        return;
    }
    m_cycle = Cycle::Ping;
    updateRunning();
    // Ping Now never raises alerts; it logs by the same rules.
    CheckAll([this](bool allSucceeded) {
        m_cycle = Cycle::None;
        updateRunning();
        Q_EMIT cycleFinished(allSucceeded);
        runPending();
    });
}

void Monitor::runTimedCycle()
{
    m_cycle = Cycle::Timed;
    updateRunning();
    CheckAll([this](bool allSucceeded) { timedCycleDone(allSucceeded); });
}

void Monitor::timedCycleDone(bool allSucceeded)
{
    const CItemList &list = *m_pList;
    const FailureStreaks::Found found = m_streaks.record(list, m_results.outcomes(), list.m_nAlertAfter,
                                                                list.m_nClearAfter);
    AlertText::Targets targets;
    for (const int row : found.failed)
        targets.failed.push_back(&list.at(row));
    for (const int row : found.recovered)
        targets.recovered.push_back(&list.at(row));
    // With the default of 1 every failed cycle alerts, as it always has.
    if (!allSucceeded && (list.m_nAlertAfter <= 1 || !targets.failed.empty()))
        raiseAlerts(targets);
    else if (list.m_bNotifyRecovery && !targets.recovered.empty())
        raiseRecoveryNotice(targets);
    m_cycle = Cycle::None;
    if (m_bMonitoring) {
        // 64-bit arithmetic: periods above 71582 minutes do not wrap. A
        // period below 1 minute (only a hand-made file can hold one) counts
        // as 1, the shortest the window accepts, so that a bad file cannot
        // make the monitor probe its hosts back to back.
        const qint64 minutes = std::max<qint64>(m_pList->m_nPeriod, 1);
        armPeriodTimer(m_periodMs != 0 ? m_periodMs : quint64(minutes * 60000));
    }
    updateRunning();
    Q_EMIT cycleFinished(allSucceeded);
    runPending();
}

void Monitor::raiseAlerts(const AlertText::Targets &targets)
{
    const CItemList &list = *m_pList;
    if (m_shutDown)
        return;
    // Copied first: the targets are not to be read once the message box has
    // let other events run.
    const QString details = AlertText::failureDetails(targets, list.m_bNotifyRecovery != 0);
    const ICommandRunner::Environment environment = AlertText::environment(targets);
    if (list.m_bPopupAlert)
        m_services.messages.showDetailedMessage(MessageIcon::Information, failureMessage(), details);
    // Shut down while the message was up: the rest is not raised.
    if (m_shutDown)
        return;
    if (!list.m_strSoundFile.isEmpty())
        m_services.sound.play(ByteText::decode(list.m_strSoundFile));
    if (!list.m_strExecuteCommand.isEmpty())
        m_services.command.startWithEnvironment(ByteText::decode(list.m_strExecuteCommand), environment);
}

void Monitor::raiseRecoveryNotice(const AlertText::Targets &targets)
{
    const CItemList &list = *m_pList;
    if (m_shutDown)
        return;
    const QString details = AlertText::recoveryDetails(targets);
    const ICommandRunner::Environment environment = AlertText::environment(targets);
    if (list.m_bPopupAlert)
        m_services.messages.showDetailedMessage(MessageIcon::Information, AlertText::recoveryText(), details);
    if (m_shutDown)
        return;
    if (!list.m_strExecuteCommand.isEmpty())
        m_services.command.startWithEnvironment(ByteText::decode(list.m_strExecuteCommand), environment);
}

void Monitor::runPending()
{
    if (m_cycle != Cycle::None || m_shutDown)
        return;
    if (m_pendingTimed) {
        m_pendingTimed = false;
        if (m_bMonitoring) {
            runTimedCycle();
            return;
        }
    }
    if (m_pendingPing) {
        m_pendingPing = false;
        OnPingNow();
    }
}

void Monitor::CheckAll(std::function<void(bool)> done)
{
    m_checkCycle = std::make_unique<CheckCycle>(m_services.probe, m_services.view, m_services.clock);
    CheckCycle *cycle = m_checkCycle.get();
    connect(cycle, &CheckCycle::finished, this, [this, cycle, done = std::move(done)](bool allSucceeded) {
        m_services.view.closeProgress();
        m_results.record(*m_pList, cycle->takeOutcomes());
        // The cycle object goes once control has left its signal.
        if (m_checkCycle.get() == cycle) {
            m_checkCycle.release()->setParent(this);
            cycle->deleteLater();
        }
        done(allSucceeded);
    });
    Q_EMIT cycleStarted();
    cycle->start(*m_pList, CycleRunner::inFlightFor(*m_pList));
    m_services.view.showProgress();
}
