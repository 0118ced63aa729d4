#pragma once

#include "Scheduler.h"

#include <QElapsedTimer>
#include <QObject>

// Scheduler on the Qt event loop of the calling thread.
class QtScheduler final : public Scheduler
{
public:
    QtScheduler();
    ~QtScheduler() override;

    std::unique_ptr<Timer> createTimer(std::function<void()> handler) override;
    void post(std::function<void()> call) override;
    qint64 elapsed() const override;

private:
    QObject m_context; // posted calls die with the scheduler
    QElapsedTimer m_clock;
};
