#pragma once

#include <atomic>
#include <mutex>

// What the UI thread may do to a session blocked on its worker thread:
// ask it to stop between chunks, and hang up its socket so that a call
// libssh would wait in for ever (a channel write to a stalled server has
// no time-out) returns at once.
class SftpControl
{
public:
    void cancel() { m_cancelled = true; }
    bool cancelled() const { return m_cancelled; }

    // The step went on too long: the session's report says so.
    void hangUp(bool timedOut);
    bool timedOut() const { return m_timedOut; }

    // The session's socket, from its connect to its close.
    void setSocket(int fd);

private:
    std::atomic_bool m_cancelled{false};
    std::atomic_bool m_timedOut{false};
    std::mutex m_mutex;
    int m_fd = -1;
};
