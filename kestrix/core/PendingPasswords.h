#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <vector>

// Passwords still on their way from where they are kept (the keyring), by
// slot name ("link1", "mailbox2"). A log-on of that slot waits for its
// password, within the log-on's own time limit.
class PendingPasswords
{
public:
    void begin(const QString &slot) { m_pending.insert(slot); }
    bool isPending(const QString &slot) const { return m_pending.contains(slot); }
    // Runs then once slot's password has come (or the read has failed).
    void whenRead(const QString &slot, std::function<void()> then) { m_waiting[slot].push_back(std::move(then)); }
    // The read of slot has ended: its waiters run, in order.
    void finish(const QString &slot)
    {
        m_pending.remove(slot);
        const std::vector<std::function<void()>> waiting = m_waiting.take(slot);
        for (const auto &then : waiting)
            then();
    }

private:
    QSet<QString> m_pending;
    QHash<QString, std::vector<std::function<void()>>> m_waiting;
};
