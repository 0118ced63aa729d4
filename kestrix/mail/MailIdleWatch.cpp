#include "MailIdleWatch.h"

#include "core/HostSchemes.h"
#include "core/MailIdleConnection.h"
#include "core/Records.h"
#include "core/Scheduler.h"
#include "feedback/EventLog.h"

#include <algorithm>

MailIdleWatch::MailIdleWatch(const FeatureContext &context, EventLog &log, ConnectionFactory factory)
    : m_context(context)
    , m_log(log)
    , m_factory(std::move(factory))
{
    for (int slot = 1; slot <= SlotCount; ++slot) {
        Watch &w = m_watches[slot];
        w.renew = m_context.makeTimer(QStringLiteral("TimerIdleRenew%1").arg(slot), [this, slot] { onRenew(slot); });
        w.retry = m_context.makeTimer(QStringLiteral("TimerIdleRetry%1").arg(slot), [this, slot] { onRetry(slot); });
    }
}

MailIdleWatch::~MailIdleWatch() = default;

bool MailIdleWatch::isWatching(int slot) const
{
    return SlotTable<MailboxProfile>::isSlot(slot) && m_watches[slot].connection != nullptr;
}

bool MailIdleWatch::wanted(int slot) const
{
    const MailboxProfile &box = m_context.mailboxes[slot];
    return m_factory && !m_shutDown && box.POPActive && HostSchemes::isImap(box.POPServer);
}

void MailIdleWatch::refresh()
{
    if (m_shutDown)
        return;
    if (!m_context.ConnectionUp()) {
        dropAll();
        return;
    }
    for (int slot = 1; slot <= SlotCount; ++slot) {
        Watch &w = m_watches[slot];
        const MailboxProfile &box = m_context.mailboxes[slot];
        const bool changed = w.hostField != box.POPServer || w.login != box.POPLogin;
        if (changed) {
            // Another server or log-on is a fresh start.
            close(slot);
            w.failures = 0;
            w.unsupported = false;
        }
        if (!wanted(slot)) {
            close(slot);
            continue;
        }
        if (!w.connection && !w.retry->isActive() && !w.unsupported)
            open(slot);
    }
}

void MailIdleWatch::open(int slot)
{
    Watch &w = m_watches[slot];
    const MailboxProfile &box = m_context.mailboxes[slot];
    w.hostField = box.POPServer;
    w.login = box.POPLogin;
    w.renewing = false;
    w.connection = m_factory();
    MailIdleConnection *c = w.connection.get();
    QObject::connect(c, &MailIdleConnection::idling, c, [this, slot] { m_context.handle([this, slot] { onIdling(slot); }); });
    QObject::connect(c, &MailIdleConnection::mailArrived, c, [this, slot] {
        m_context.handle([this, slot] {
            m_watches[slot].failures = 0;
            if (m_mailArrived)
                m_mailArrived(slot);
        });
    });
    QObject::connect(c, &MailIdleConnection::ended, c, [this, slot](bool retry, const QString &reason) {
        m_context.handle([this, slot, retry, reason] { onEnded(slot, retry, reason); });
    });
    c->open(box.POPServer, box.POPLogin, box.POPPassword);
}

void MailIdleWatch::close(int slot)
{
    Watch &w = m_watches[slot];
    w.renew->stop();
    w.retry->stop();
    if (!w.connection)
        return;
    // The connection lets go in its own time; its notices end with it.
    MailIdleConnection *c = w.connection.release();
    QObject::disconnect(c, nullptr, c, nullptr);
    QObject::connect(c, &MailIdleConnection::closed, c, &QObject::deleteLater);
    c->close();
}

void MailIdleWatch::onIdling(int slot)
{
    Watch &w = m_watches[slot];
    // A wait renewed on the same connection shows the connection holds.
    if (w.renewing)
        w.failures = 0;
    w.renewing = false;
    w.renew->restart(RenewMs);
}

void MailIdleWatch::onRenew(int slot)
{
    Watch &w = m_watches[slot];
    w.renew->stop();
    if (!w.connection)
        return;
    w.renewing = true;
    w.connection->renew();
}

void MailIdleWatch::onEnded(int slot, bool retry, const QString &reason)
{
    Watch &w = m_watches[slot];
    if (!w.connection)
        return;
    w.connection.release()->deleteLater();
    w.renew->stop();
    if (m_context.settings.LOGMail)
        m_log.WriteLog(QStringLiteral("IMAP IDLE[") + w.hostField + QStringLiteral("]:") + reason);
    if (!retry) {
        w.unsupported = true;
        return;
    }
    // Never at once: 10 s, doubled with each failure in a row, at most 15 min.
    const int pause = int(std::min<qint64>(qint64(FirstRetryMs) << std::min(w.failures, 10), LongestRetryMs));
    ++w.failures;
    w.retry->restart(pause);
}

void MailIdleWatch::onRetry(int slot)
{
    m_watches[slot].retry->stop();
    if (wanted(slot) && m_context.ConnectionUp() && !m_watches[slot].connection)
        open(slot);
}

void MailIdleWatch::dropAll()
{
    for (int slot = 1; slot <= SlotCount; ++slot)
        close(slot);
}

void MailIdleWatch::shutdown()
{
    dropAll();
    m_shutDown = true;
}
