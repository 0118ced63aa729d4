#pragma once

#include "core/Clock.h"
#include "core/Scheduler.h"

#include <QDateTime>
#include <QLocale>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

// A scheduler whose time only moves when the test says so. Due timers and
// posted calls run in order: all posted calls first, then the earliest due
// timer (ties in the order the timers were started), and so on.
class VirtualScheduler final : public Scheduler
{
public:
    VirtualScheduler();
    ~VirtualScheduler() override;

    std::unique_ptr<Timer> createTimer(std::function<void()> handler) override;
    void post(std::function<void()> call) override;
    qint64 elapsed() const override { return m_now; }

    // Runs the posted calls, including those they post, without moving time.
    void runPending();
    // Moves time forward by ms, firing whatever falls due on the way.
    void advance(qint64 ms);
    // Moves time to the next due timer and fires it; false when none is due.
    bool fireNext();
    // Advances in steps until the predicate holds or the limit passes;
    // returns whether it held.
    bool advanceUntil(const std::function<bool()> &predicate, qint64 limitMs);
    // The live timer its owner called name: whether it is pending, and
    // with what interval.
    Timer &timer(const QString &name) const;

    class VirtualTimer;

private:
    friend class VirtualTimer;
    VirtualTimer *nextDue() const;

    qint64 m_now = 0;
    quint64 m_sequence = 0;
    std::deque<std::function<void()>> m_posted;
    std::vector<VirtualTimer *> m_timers;
};

// Wall clock that runs with a VirtualScheduler from a fixed start.
class VirtualClock final : public Clock
{
public:
    VirtualClock(const VirtualScheduler &scheduler, QDateTime start,
                 QLocale locale = QLocale(QLocale::English, QLocale::UnitedStates), int utcOffsetSeconds = 0)
        : m_scheduler(scheduler), m_start(std::move(start)), m_locale(std::move(locale)), m_offset(utcOffsetSeconds)
    {
    }

    QDateTime now() const override { return m_start.addMSecs(m_scheduler.elapsed()); }
    QLocale locale() const override { return m_locale; }
    int utcOffsetSeconds() const override { return m_offset; }
    void setLocale(const QLocale &locale) { m_locale = locale; }
    void setUtcOffsetSeconds(int seconds) { m_offset = seconds; }

private:
    const VirtualScheduler &m_scheduler;
    QDateTime m_start;
    QLocale m_locale;
    int m_offset;
};
