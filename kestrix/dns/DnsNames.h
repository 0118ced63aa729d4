#pragma once

#include "core/DnsNameClient.h"
#include "core/DnsNameProfile.h"
#include "core/FeatureContext.h"

#include <QDateTime>
#include <QHostAddress>
#include <QObject>

#include <array>
#include <memory>

class EventLog;
class RunStateStore;
class Timer;

// Keeps up to five DNS names on the machine's addresses. A name is updated
// once the address is known after the start and whenever it changes, and
// only when it differs from what that name was last set to (kept in the
// run state, so a restart sends nothing), since providers block clients
// that resend unchanged addresses. One update goes out at a time; a
// failure is retried after a wait that grows (DnsRetry), a refusal of the
// account or name not until its settings change. At the exit and on a
// lost line the records are left as they are.
class DnsNames : public QObject
{
    Q_OBJECT
public:
    struct NameStatus
    {
        enum Shown { Idle, Updating, Updated, Unchanged, Failed };
        Shown shown = Idle;
        QString addresses; // what was set or asked for, "A" and "AAAA" joined by ", "
        QDateTime when;
        QString reason;
    };

    DnsNames(const FeatureContext &context, SlotTable<DnsNameProfile> &names, DnsNameClient &client, EventLog &log,
             RunStateStore &store);
    ~DnsNames() override;

    // The start: every name idle, nothing asked yet.
    void start();
    // The exit: the update under way is dropped, no retry fires again.
    void shutdown();

    // The machine's address of each family as now known; a null one is
    // not known (that family's records are left as they are).
    void setAddresses(const QHostAddress &ipv4, const QHostAddress &ipv6);
    // The names' settings were changed: a refusal is forgotten, and a name
    // whose account or server changed counts as never set.
    void settingsChanged();

    const NameStatus &status(int slot) const { return m_slots.at(std::size_t(slot)).status; }
    const DnsNameProfile &profile(int slot) const { return m_names[slot]; }
    bool anyActive() const;

    void onFinished(const DnsNameOutcome &outcome);

signals:
    void statusChanged(int slot);

private:
    struct Slot
    {
        NameStatus status;
        std::unique_ptr<Timer> retry;
        int failures = 0;
        bool refused = false;
        QString refusedFor; // the settings the refusal was for
    };

    // The request slot's name needs now; none when it needs none.
    bool requestFor(int slot, DnsNameRequest &request, QString *problem) const;
    void consider();
    void send(int slot, const DnsNameRequest &request);
    QString identity(int slot) const;
    QString settingsPrint(int slot) const;
    QString lastSet(int slot, const char *family) const;
    void log(int slot, const QString &text) const;
    void show(int slot, NameStatus::Shown shown, const QString &addresses, const QString &reason);

    FeatureContext m_context;
    SlotTable<DnsNameProfile> &m_names;
    DnsNameClient &m_client;
    EventLog &m_log;
    RunStateStore &m_store;
    std::array<Slot, SlotCount + 1> m_slots;
    QHostAddress m_ipv4;
    QHostAddress m_ipv6;
    bool m_running = false;
    int m_inFlight = 0; // the slot whose update is under way
    DnsNameRequest m_sent;
};
