#include "QtScheduler.h"

#include <QMetaObject>
#include <QTimer>

namespace {

class QtTimer final : public Timer
{
public:
    explicit QtTimer(std::function<void()> handler)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(handler));
    }

    void setInterval(int milliseconds) override
    {
        m_timer.setInterval(milliseconds);
        arm();
    }
    int interval() const override { return m_timer.interval(); }
    void start() override
    {
        m_enabled = true;
        arm();
    }
    void stop() override
    {
        m_enabled = false;
        m_timer.stop();
    }
    bool isActive() const override { return m_enabled; }

private:
    // A window timer without an interval never fires, even when enabled;
    // a QTimer of 0 ms would fire on every pass of the loop.
    void arm()
    {
        if (m_enabled && m_timer.interval() > 0)
            m_timer.start();
        else
            m_timer.stop();
    }

    QTimer m_timer;
    bool m_enabled = false;
};

} // namespace

QtScheduler::QtScheduler()
{
    m_clock.start();
}

QtScheduler::~QtScheduler() = default;

std::unique_ptr<Timer> QtScheduler::createTimer(std::function<void()> handler)
{
    return std::make_unique<QtTimer>(std::move(handler));
}

void QtScheduler::post(std::function<void()> call)
{
    QMetaObject::invokeMethod(&m_context, std::move(call), Qt::QueuedConnection);
}

qint64 QtScheduler::elapsed() const
{
    return m_clock.elapsed();
}
