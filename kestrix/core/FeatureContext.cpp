#include "FeatureContext.h"

#include "Scheduler.h"

std::unique_ptr<Timer> FeatureContext::makeTimer(std::function<void()> handler) const
{
    EventGate &gate = events;
    return scheduler.createTimer([&gate, handler = std::move(handler)] { gate.handle(handler); });
}
