#include "CheckCycle.h"

#include "CItemList.h"
#include "IRowResults.h"
#include "ITargetProbe.h"

#include <QMetaObject>
#include <QTimer>

#include <future>
#include <system_error>

namespace {

// Runs fn on the context's thread and waits for it to have run. Returns false
// when the cycle was abandoned, before or during the wait.
template<typename Fn>
bool callOnUiThread(CheckResults &results, Fn fn)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    {
        const std::lock_guard<std::mutex> lock(results.deliveryMutex);
        if (results.abandoned)
            return false;
        // If the context is deleted first, the queued call is discarded with
        // the promise, which wakes the wait below.
        QMetaObject::invokeMethod(
            results.context, [fn = std::move(fn), done] {
                fn();
                done->set_value();
            },
            Qt::QueuedConnection);
    }
    try {
        ran.get();
    } catch (const std::future_error &) {
        return false;
    }
    return true;
}

} // namespace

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

bool CheckCycle::start(const CItemList &list)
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
    m_results->context = this;
    m_results->rows = &m_rows;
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
    for (size_t i = 0; i < results->targets.size(); ++i) {
        {
            const std::lock_guard<std::mutex> lock(results->deliveryMutex);
            if (results->abandoned)
                return 0;
        }
        const CItem &item = results->targets[i];
        const ProbeOutcome outcome = probe->probe(item);
        results->outcomes[i] = outcome;
        const bool ok = outcome.ok;
        if (!ok)
            results->allSucceeded = false;

        const qint32 mode = results->logMode;
        if (!results->logFile.isEmpty()
            && (mode == CItemList::logAlways || (mode == CItemList::logOnFailure && !ok))) {
            QByteArray line = CheckLog::formatLine(clock(), item, ok);
            if (results->logRoundTrip)
                line += ", " + CheckLog::roundTripField(outcome);
            CheckLog::appendLine(results->logFile, line);
        }

        IRowResults *rows = results->rows;
        const int row = int(i);
        if (!callOnUiThread(*results, [rows, row, outcome] { rows->setRowOutcome(row, outcome); }))
            return 0;
    }
    const std::lock_guard<std::mutex> lock(results->deliveryMutex);
    if (!results->abandoned)
        QMetaObject::invokeMethod(
            results->context, [cycle = static_cast<CheckCycle *>(results->context)] { cycle->onWorkerEnded(); },
            Qt::QueuedConnection);
    return 0;
}

void CheckCycle::onWorkerEnded()
{
    if (m_worker.joinable())
        m_worker.join();
    m_running = false;
    Q_EMIT finished(m_results->allSucceeded);
}
