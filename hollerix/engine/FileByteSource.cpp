#include "FileByteSource.h"

#include <cerrno>
#include <unistd.h>

qint64 FileByteSource::read(char *data, qint64 maxSize)
{
    for (;;) {
        const ssize_t n = ::read(m_fd, data, size_t(maxSize));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            m_error = errno;
            return -1;
        }
    }
}
