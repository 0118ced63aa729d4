#include "SftpControl.h"

#include <sys/socket.h>

void SftpControl::hangUp(bool timedOut)
{
    if (timedOut)
        m_timedOut = true;
    // Under the lock the descriptor is still the session's: it is closed
    // only after setSocket(-1).
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

void SftpControl::setSocket(int fd)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fd = fd;
}
