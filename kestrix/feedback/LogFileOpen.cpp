#include "LogFileOpen.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LogFileOpen {

namespace {

constexpr mode_t Private = S_IRUSR | S_IWUSR;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

Result refused(int fd, const char *reason)
{
    if (fd >= 0)
        ::close(fd);
    Result r;
    r.refusal = QString::fromLatin1(reason);
    return r;
}

Result failed(int fd, int error)
{
    if (fd >= 0)
        ::close(fd);
    Result r;
    r.error = systemReason(error);
    return r;
}

} // namespace

Result open(const QByteArray &path, bool empty)
{
    const uid_t me = ::geteuid();
    struct stat link {};
    bool followLink = false;
    struct stat target {};
    if (::lstat(path.constData(), &link) == 0) {
        if (S_ISLNK(link.st_mode)) {
            if (link.st_uid != me)
                return refused(-1, "is a symbolic link of another user");
            if (::stat(path.constData(), &target) != 0 || !S_ISREG(target.st_mode))
                return refused(-1, "is a symbolic link to no regular file");
            if (target.st_uid != me)
                return refused(-1, "is a symbolic link to a file of another user");
            followLink = true;
        } else if (!S_ISREG(link.st_mode)) {
            return refused(-1, "is not a regular file");
        }
    }
    // Non-blocking, so that a FIFO put in its place between the look and the
    // open cannot hold the open; a name that turned into a link then is not
    // followed.
    const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.constData(), flags, Private);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENXIO || errno == EISDIR)
            return refused(-1, "is not a regular file");
        return failed(-1, errno);
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0)
        return failed(fd, errno);
    if (!S_ISREG(opened.st_mode))
        return refused(fd, "is not a regular file");
    // The link's target is the file looked at, not one swapped in since.
    if (followLink && (opened.st_dev != target.st_dev || opened.st_ino != target.st_ino || opened.st_uid != me))
        return refused(fd, "is a symbolic link to a file of another user");
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        return failed(fd, errno);
    // One left readable by others from an older run is made private too.
    if ((opened.st_mode & (S_IRWXG | S_IRWXO)) != 0 && opened.st_uid == me
        && ::fchmod(fd, opened.st_mode & 07777 & ~(S_IRWXG | S_IRWXO)) != 0)
        return failed(fd, errno);
    if (empty && ::ftruncate(fd, 0) != 0)
        return failed(fd, errno);
    Result r;
    r.fd = fd;
    return r;
}

} // namespace LogFileOpen
