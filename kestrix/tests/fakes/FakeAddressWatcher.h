#pragma once

#include "core/AddressWatcher.h"
#include "core/Scheduler.h"

// The kernel's default route as a test sets it; a change is noticed on
// the scheduler's next pass, as the socket's would be.
class FakeAddressWatcher final : public AddressWatcher
{
    Q_OBJECT
public:
    explicit FakeAddressWatcher(Scheduler &scheduler) : m_scheduler(scheduler) {}

    QString current;
    QString currentIpv6;
    int starts = 0;
    bool running = false;

    bool start(QString *) override
    {
        ++starts;
        running = true;
        return true;
    }
    void stop() override { running = false; }
    QString address() const override { return current; }
    QString ipv6Address() const override { return currentIpv6; }

    // The IPv6 route now leaves from address (empty: there is none).
    void postIpv6Change(const QString &address)
    {
        m_scheduler.post([this, address] {
            currentIpv6 = address;
            if (running)
                emit ipv6AddressChanged(address);
        });
    }

    // The route now leaves from address (empty: it has gone).
    void postChange(const QString &address)
    {
        m_scheduler.post([this, address] {
            current = address;
            if (running)
                emit addressChanged(address);
        });
    }

private:
    Scheduler &m_scheduler;
};
