// A TCP (RFC 9293) connect probe: the three-way handshake and nothing more.
#include "TcpConnect.h"

#include "FileDescriptor.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

bool TcpConnect::connectTo(ResolvedAddress destination, quint16 port, std::chrono::microseconds *elapsed)
{
    destination.setPort(port);
    FileDescriptor fd(::socket(destination.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.isValid())
        return false;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto established = [&] {
        if (elapsed)
            *elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
        return true;
    };
    if (::connect(fd.get(), destination.addr(), destination.length) == 0)
        return established();
    if (errno != EINTR)
        return false;
    // An interrupted connect goes on in the background: wait for its outcome.
    pollfd pfd{fd.get(), POLLOUT, 0};
    while (::poll(&pfd, 1, -1) < 0) {
        if (errno != EINTR)
            return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        return false;
    return established();
}
