#include "CheckCycle.h"

#include "CItemList.h"
#include "CycleRunner.h"
#include "IRowResults.h"
#include "ITargetProbe.h"

#include <QMetaObject>
#include <QTimer>

#include <system_error>

CheckCycle::CheckCycle(std::shared_ptr<ITargetProbe> probe, IRowResults &rows, CheckLog::LocalTime clock,
                       QObject *parent)
    : QObject(parent)
    , m_probe(std::move(probe))
    , m_rows(rows)
    , m_clock(clock ? std::move(clock) : CheckLog::LocalTime(&CheckLog::localNow))
{
}

CheckCycle::~CheckCycle()
{
    if (m_results) {
        const std::lock_guard<std::mutex> lock(m_results->deliveryMutex);
        m_results->abandoned = true;
    }
    if (m_worker.joinable()) {
        // The worker may be in the middle of a probe that lasts the system's
        // connect timeout; it holds everything it needs and ends by itself.
        m_worker.detach();
    }
}

void CheckCycle::setLogMode(qint32 mode)
{
    if (m_results)
        m_results->logMode = mode;
}

bool CheckCycle::start(const CItemList &list, int inFlight)
{
    Q_ASSERT(!m_running);
    m_results = std::make_shared<CheckResults>();
    m_results->targets.reserve(size_t(list.count()));
    for (const auto &item : list)
        m_results->targets.push_back(*item);
    m_results->outcomes.resize(m_results->targets.size());
    m_results->logFile = list.m_strLogFile;
    m_results->logMode = list.m_nLogMode;
    m_results->logRoundTrip = list.m_bLogRtt != 0;
    m_results->inFlight = inFlight;
    m_results->context = this;
    m_running = true;
    try {
        m_worker = std::thread(&CheckCycle::CheckThreadProc, m_results, m_probe, m_clock);
    } catch (const std::system_error &) {
        // Without a worker nothing was checked: report a failed cycle rather
        // than a success.
        m_results->allSucceeded = false;
        QTimer::singleShot(0, this, &CheckCycle::onWorkerEnded);
        return false;
    }
    return true;
}

int CheckCycle::CheckThreadProc(std::shared_ptr<CheckResults> results, std::shared_ptr<ITargetProbe> probe,
                                CheckLog::LocalTime clock)
{
    CycleRunner::Settings settings;
    settings.inFlight = results->inFlight;
    settings.logFile = results->logFile;
    settings.logMode = &results->logMode;
    settings.logRoundTrip = results->logRoundTrip;
    settings.clock = clock;

    CycleRunner::Hooks hooks;
    hooks.abandoned = [&results] {
        const std::lock_guard<std::mutex> lock(results->deliveryMutex);
        return results->abandoned;
    };
    hooks.commit = [&results](size_t index, const ProbeOutcome &outcome) {
        results->outcomes[index] = outcome;
        if (outcome.targetFailed())
            results->allSucceeded = false;
        const std::lock_guard<std::mutex> lock(results->deliveryMutex);
        if (results->abandoned)
            return false;
        const bool wake = results->committedRows == results->takenRows;
        results->committedRows = index + 1;
        // Posted while the lock is held, so the context is still alive; if
        // it is deleted before the call runs, the call is dropped.
        if (wake)
            QMetaObject::invokeMethod(
                results->context, [cycle = static_cast<CheckCycle *>(results->context)] { cycle->deliverRows(); },
                Qt::QueuedConnection);
        return true;
    };

    if (!CycleRunner::run(results->targets, *probe, settings, hooks).completed)
        return 0;
    const std::lock_guard<std::mutex> lock(results->deliveryMutex);
    if (!results->abandoned)
        QMetaObject::invokeMethod(
            results->context, [cycle = static_cast<CheckCycle *>(results->context)] { cycle->onWorkerEnded(); },
            Qt::QueuedConnection);
    return 0;
}

void CheckCycle::deliverRows()
{
    size_t first, end;
    {
        const std::lock_guard<std::mutex> lock(m_results->deliveryMutex);
        first = m_results->takenRows;
        end = m_results->committedRows;
        m_results->takenRows = end;
    }
    // Committed before the lock was taken: the worker writes them no more.
    for (size_t row = first; row < end; ++row)
        m_rows.setRowOutcome(int(row), m_results->outcomes[row]);
}

void CheckCycle::onWorkerEnded()
{
    if (m_worker.joinable())
        m_worker.join();
    // Rows still queued are set before the cycle is over.
    deliverRows();
    m_running = false;
    Q_EMIT finished(m_results->allSucceeded);
}
