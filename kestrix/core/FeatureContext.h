#pragma once

#include "DnsNameProfile.h"
#include "LineState.h"
#include "MainWindowModel.h"
#include "PlatformInfo.h"
#include "Records.h"
#include "TrackerState.h"

#include <functional>
#include <memory>

class Clock;
class PendingPasswords;
class Scheduler;
class Timer;
class Waits;

// Where an event enters the tracker: the handler runs, then the pending
// waits are tested. Timer ticks, component notices and the user's gestures
// all come in through here.
class EventGate
{
public:
    virtual ~EventGate() = default;
    virtual void handle(const std::function<void()> &handler) = 0;
};

// What a feature stands on: time, the waits, the way in for its own
// events, the shared records and the window model. The tracker owns all of
// it and hands each feature this much, never itself.
struct FeatureContext
{
    Scheduler &scheduler;
    const Clock &clock;
    Waits &waits;
    EventGate &events;
    TrackerSettings &settings;
    SlotTable<LinkProfile> &links;
    SlotTable<MailboxProfile> &mailboxes;
    SlotTable<DnsNameProfile> &dnsNames;
    TrackerState &state;
    MainWindowModel &model;
    const PlatformInfo &platform;
    // Written by the address probe only.
    const LineState &line;
    // Passwords still being read from the keyring; none without one.
    PendingPasswords *passwords = nullptr;

    void handle(const std::function<void()> &handler) const { events.handle(handler); }
    // A timer whose ticks are events of the tracker, known by name.
    std::unique_ptr<Timer> makeTimer(const QString &name, std::function<void()> handler) const;
    // The watched line counts as up.
    bool ConnectionUp() const { return line.ConnectionUp(); }
};
