#pragma once

#include "engine/CItem.h"
#include "engine/ICommandRunner.h"
#include "engine/IMonitorView.h"
#include "engine/IPeriodTimer.h"
#include "engine/ITargetProbe.h"

#include "common/SoundPlayer.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <map>

// Results by address; an address in gated blocks until release() is called.
class FakeProbe final : public ITargetProbe
{
public:
    QHash<QByteArray, bool> results; // missing: success
    QHash<QByteArray, qint64> rttUs; // a success's round-trip time; missing: 1000
    // Probes that cannot be made here, with the system's words for why.
    QHash<QByteArray, QByteArray> localErrors;
    QByteArray gatedAddress;

    ProbeOutcome probe(const CItem &item) override
    {
        const bool ok = check(item);
        if (localErrors.contains(item.m_strAddress))
            return ProbeOutcome::localFailure(localErrors.value(item.m_strAddress));
        if (!ok)
            return ProbeOutcome::failure();
        return ProbeOutcome::success(ProbeOutcome::Duration(rttUs.value(item.m_strAddress, 1000)));
    }

    bool check(const CItem &item) override
    {
        const int now = ++m_active;
        int seen = m_maxActive.load();
        while (now > seen && !m_maxActive.compare_exchange_weak(seen, now)) {
        }
        {
            QMutexLocker lock(&m_mutex);
            m_calls << item.m_strAddress;
            m_threads << QThread::currentThread();
        }
        if (!gatedAddress.isEmpty() && item.m_strAddress == gatedAddress) {
            m_entered.release();
            m_gate.acquire();
        }
        --m_active;
        return results.value(item.m_strAddress, true);
    }

    // Waits until a gated probe has started.
    bool waitUntilGated(int ms = 5000) { return m_entered.tryAcquire(1, ms); }
    void release() { m_gate.release(); }

    QList<QByteArray> calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    QList<QThread *> threads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_threads;
    }
    int maxConcurrent() const { return m_maxActive; }

private:
    mutable QMutex m_mutex;
    QList<QByteArray> m_calls;
    QList<QThread *> m_threads;
    QSemaphore m_entered;
    QSemaphore m_gate;
    std::atomic<int> m_active{0};
    std::atomic<int> m_maxActive{0};
};

// A period timer in virtual time. Like a window timer it expires every
// interval until killed.
class VirtualTimer final : public IPeriodTimer
{
public:
    explicit VirtualTimer(QStringList *events = nullptr)
        : m_events(events)
    {
    }

    void setHandler(Handler handler) override { m_handler = std::move(handler); }
    quint32 setTimer(quint64 intervalMs) override
    {
        intervals << intervalMs;
        if (m_events)
            m_events->append(QStringLiteral("timer %1").arg(intervalMs));
        m_interval = intervalMs;
        m_due = m_now + intervalMs;
        m_pending = true;
        return 1;
    }
    void killTimer(quint32 id) override
    {
        if (id == 1)
            m_pending = false;
    }

    // Moves time forward, firing the timer whenever it falls due.
    void advance(quint64 ms)
    {
        const quint64 end = m_now + ms;
        while (m_pending && m_due <= end) {
            m_now = m_due;
            m_due += m_interval;
            if (m_handler)
                m_handler(1);
        }
        m_now = end;
    }

    bool isPending() const { return m_pending; }
    quint64 due() const { return m_due; }
    quint64 now() const { return m_now; }

    QList<quint64> intervals;

private:
    Handler m_handler;
    QStringList *m_events;
    quint64 m_now = 0;
    quint64 m_due = 0;
    quint64 m_interval = 0;
    bool m_pending = false;
};

class FakeView final : public IMonitorView
{
public:
    explicit FakeView(QStringList *events = nullptr)
        : m_events(events)
    {
    }
    void setRowResult(int row, bool ok) override
    {
        rows << qMakePair(row, ok);
        onUiThread = onUiThread && QThread::currentThread() == uiThread;
    }
    void setRowOutcome(int row, const ProbeOutcome &outcome) override
    {
        rtts << (outcome.rtt ? outcome.rtt->count() : -1);
        setRowResult(row, outcome.ok);
    }
    void updateControls() override { ++controlUpdates; }
    void showProgress() override
    {
        if (m_events)
            m_events->append(QStringLiteral("progress shown"));
    }
    void closeProgress() override
    {
        if (m_events)
            m_events->append(QStringLiteral("progress closed"));
    }

    QList<QPair<int, bool>> rows;
    QList<qint64> rtts; // microseconds, -1 for none, in the order of rows
    int controlUpdates = 0;
    bool onUiThread = true;
    QThread *uiThread = QThread::currentThread();

private:
    QStringList *m_events;
};

class RecordingSound final : public SoundPlayer
{
public:
    explicit RecordingSound(QStringList *events)
        : m_events(events)
    {
    }
    void play(const QString &path) override { m_events->append(QStringLiteral("sound ") + path); }

private:
    QStringList *m_events;
};

class RecordingCommand final : public ICommandRunner
{
public:
    explicit RecordingCommand(QStringList *events)
        : m_events(events)
    {
    }
    void start(const QString &commandLine) override { m_events->append(QStringLiteral("command ") + commandLine); }
    void startWithEnvironment(const QString &commandLine, const Environment &variables) override
    {
        environments << variables;
        start(commandLine);
    }

    // The variables of each command started with some, in order.
    QList<Environment> environments;

private:
    QStringList *m_events;
};
