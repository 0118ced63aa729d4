#include "FeatureContext.h"

#include "Scheduler.h"

std::unique_ptr<Timer> FeatureContext::makeTimer(const QString &name, std::function<void()> handler) const
{
    EventGate &gate = events;
    std::unique_ptr<Timer> timer = scheduler.createTimer([&gate, handler = std::move(handler)] { gate.handle(handler); });
    timer->setName(name);
    return timer;
}
