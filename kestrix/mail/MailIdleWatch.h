#pragma once

#include "core/FeatureContext.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>

class EventLog;
class MailIdleConnection;
class Timer;

// One idle connection per active IMAP mailbox, so that mail shows as soon
// as the server reports it rather than at the next timed check. The wait
// is renewed well inside the half hour after which servers drop it (RFC
// 2177); a connection that ends is opened again after a pause that grows
// with each failure, never at once. The connections are no visit: the
// check's component stays free, and the close of the window is not held
// up by them.
class MailIdleWatch
{
public:
    using ConnectionFactory = std::function<std::unique_ptr<MailIdleConnection>()>;

    static constexpr int RenewMs = 25 * 60 * 1000;
    static constexpr int FirstRetryMs = 10 * 1000;
    static constexpr int LongestRetryMs = 15 * 60 * 1000;

    MailIdleWatch(const FeatureContext &context, EventLog &log, ConnectionFactory factory);
    ~MailIdleWatch();

    // Called with the slot whose server reported new mail.
    void setMailArrived(std::function<void(int slot)> notice) { m_mailArrived = std::move(notice); }

    // Opens a connection for each active IMAP mailbox that has none, and
    // closes those of mailboxes no longer active or changed; nothing while
    // the line is down.
    void refresh();
    // Closes every connection; refresh() opens them again.
    void dropAll();
    // The exit: every connection closed, no timer fires any more.
    void shutdown();

    bool isWatching(int slot) const;
    Timer &renewTimer(int slot) { return *m_watches[slot].renew; }
    Timer &retryTimer(int slot) { return *m_watches[slot].retry; }

private:
    struct Watch
    {
        std::unique_ptr<MailIdleConnection> connection;
        std::unique_ptr<Timer> renew;
        std::unique_ptr<Timer> retry;
        QString hostField; // what the connection was opened for
        QString login;
        int failures = 0;
        bool unsupported = false; // the server cannot idle: polled only
        bool renewing = false;
    };

    bool wanted(int slot) const;
    void open(int slot);
    void close(int slot);
    void onIdling(int slot);
    void onEnded(int slot, bool retry, const QString &reason);
    void onRetry(int slot);
    void onRenew(int slot);

    FeatureContext m_context;
    EventLog &m_log;
    ConnectionFactory m_factory;
    std::array<Watch, 6> m_watches; // slots 1..5; 0 unused
    std::function<void(int)> m_mailArrived;
    bool m_shutDown = false;
};
