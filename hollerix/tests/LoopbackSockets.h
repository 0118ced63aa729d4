#pragma once

#include "engine/FileDescriptor.h"

#include <QtGlobal>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

// Loopback TCP sockets for probe tests: a listening port, or a port that is
// bound but not listening (connects to it are refused at once).
struct LoopbackPort
{
    FileDescriptor fd;
    quint16 port = 0;

    static LoopbackPort open(bool listening, bool v6 = false, int backlog = 128)
    {
        LoopbackPort result;
        result.fd.reset(::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!result.fd.isValid())
            return result;
        sockaddr_storage storage{};
        socklen_t length = 0;
        if (v6) {
            auto *sin6 = reinterpret_cast<sockaddr_in6 *>(&storage);
            sin6->sin6_family = AF_INET6;
            sin6->sin6_addr = in6addr_loopback;
            length = sizeof *sin6;
        } else {
            auto *sin = reinterpret_cast<sockaddr_in *>(&storage);
            sin->sin_family = AF_INET;
            sin->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *sin;
        }
        if (::bind(result.fd.get(), reinterpret_cast<sockaddr *>(&storage), length) != 0
            || (listening && ::listen(result.fd.get(), backlog) != 0)) {
            result.fd.reset();
            return result;
        }
        ::getsockname(result.fd.get(), reinterpret_cast<sockaddr *>(&storage), &length);
        result.port = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port
                               : reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
        return result;
    }
};
