#include "VirtualScheduler.h"

#include "NamedTimer.h"

#include <algorithm>
#include <limits>

class VirtualScheduler::VirtualTimer final : public Timer
{
public:
    VirtualTimer(VirtualScheduler &owner, std::function<void()> handler)
        : m_owner(owner), m_handler(std::move(handler))
    {
        m_owner.m_timers.push_back(this);
    }

    ~VirtualTimer() override
    {
        auto &timers = m_owner.m_timers;
        timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
    }

    void setInterval(int milliseconds) override
    {
        m_interval = milliseconds;
        if (m_enabled)
            arm();
    }
    int interval() const override { return m_interval; }
    void start() override
    {
        m_enabled = true;
        arm();
    }
    void stop() override { m_enabled = false; }
    bool isActive() const override { return m_enabled; }

    bool isDue(qint64 limit) const { return m_enabled && m_interval > 0 && m_due <= limit; }
    qint64 due() const { return m_due; }
    quint64 sequence() const { return m_sequence; }

    void fire()
    {
        arm(); // the next tick counts from this one
        m_handler();
    }

private:
    void arm()
    {
        m_due = m_owner.m_now + m_interval;
        m_sequence = ++m_owner.m_sequence;
    }

    VirtualScheduler &m_owner;
    std::function<void()> m_handler;
    int m_interval = 0;
    bool m_enabled = false;
    qint64 m_due = 0;
    quint64 m_sequence = 0;
};

VirtualScheduler::VirtualScheduler() = default;

VirtualScheduler::~VirtualScheduler() = default;

std::unique_ptr<Timer> VirtualScheduler::createTimer(std::function<void()> handler)
{
    return std::make_unique<VirtualTimer>(*this, std::move(handler));
}

Timer &VirtualScheduler::timer(const QString &name) const
{
    return namedTimer(m_timers, name);
}

void VirtualScheduler::post(std::function<void()> call)
{
    m_posted.push_back(std::move(call));
}

void VirtualScheduler::runPending()
{
    while (!m_posted.empty()) {
        auto call = std::move(m_posted.front());
        m_posted.pop_front();
        call();
    }
}

VirtualScheduler::VirtualTimer *VirtualScheduler::nextDue() const
{
    VirtualTimer *best = nullptr;
    for (VirtualTimer *t : m_timers) {
        if (!t->isDue(std::numeric_limits<qint64>::max()))
            continue;
        if (!best || t->due() < best->due() || (t->due() == best->due() && t->sequence() < best->sequence()))
            best = t;
    }
    return best;
}

void VirtualScheduler::advance(qint64 ms)
{
    const qint64 target = m_now + ms;
    runPending();
    for (;;) {
        VirtualTimer *t = nextDue();
        if (!t || t->due() > target)
            break;
        m_now = std::max(m_now, t->due());
        t->fire();
        runPending();
    }
    m_now = target;
}

bool VirtualScheduler::fireNext()
{
    runPending();
    VirtualTimer *t = nextDue();
    if (!t)
        return false;
    m_now = std::max(m_now, t->due());
    t->fire();
    runPending();
    return true;
}

bool VirtualScheduler::advanceUntil(const std::function<bool()> &predicate, qint64 limitMs)
{
    const qint64 limit = m_now + limitMs;
    runPending();
    while (!predicate()) {
        VirtualTimer *t = nextDue();
        if (!t || t->due() > limit) {
            m_now = limit;
            return predicate();
        }
        m_now = std::max(m_now, t->due());
        t->fire();
        runPending();
    }
    return true;
}
