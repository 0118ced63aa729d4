/*
 * Passes timers and posted calls through to a real Qt scheduler while keeping a list of the live
 * timers. Each timer handed out is a wrapper that owns the real one, enters itself in the list
 * when made and leaves it when destroyed. Time is real here, so handlers run from the event loop.
 */
#pragma once

#include "NamedTimer.h"

#include "core/QtScheduler.h"

#include <algorithm>
#include <vector>

// The program's scheduler on the Qt event loop, whose timers a test can
// look up by name, as it can those of VirtualScheduler.
class WatchedQtScheduler final : public Scheduler
{
public:
    std::unique_ptr<Timer> createTimer(std::function<void()> handler) override
    {
        // The caller gets the wrapper, so a name it gives the timer is the one the lookup reads.
        return std::make_unique<WatchedTimer>(*this, m_inner.createTimer(std::move(handler)));
    }
    void post(std::function<void()> call) override { m_inner.post(std::move(call)); }
    qint64 elapsed() const override { return m_inner.elapsed(); }

    // The live timer called name.
    Timer &timer(const QString &name) const { return namedTimer(m_timers, name); }

private:
    class WatchedTimer final : public Timer
    {
    public:
        WatchedTimer(WatchedQtScheduler &owner, std::unique_ptr<Timer> inner)
            : m_owner(owner), m_inner(std::move(inner))
        {
            m_owner.m_timers.push_back(this);
        }
        // Leaves the list so that no lookup meets a dead pointer; this writes to the owner, so the
        // scheduler must outlive its timers.
        ~WatchedTimer() override
        {
            auto &timers = m_owner.m_timers;
            timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
        }
        void setInterval(int milliseconds) override { m_inner->setInterval(milliseconds); }
        int interval() const override { return m_inner->interval(); }
        void start() override { m_inner->start(); }
        void stop() override { m_inner->stop(); }
        bool isActive() const override { return m_inner->isActive(); }

    private:
        WatchedQtScheduler &m_owner;
        std::unique_ptr<Timer> m_inner;
    };

    QtScheduler m_inner;
    std::vector<Timer *> m_timers;
};
