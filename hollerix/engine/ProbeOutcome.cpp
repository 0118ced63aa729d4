#include "ProbeOutcome.h"

#include <cerrno>
#include <cstring>

ProbeOutcome ProbeOutcome::fromErrno(int osError)
{
    switch (osError) {
    case ECONNREFUSED:
    case ECONNRESET:
        return failure(Reason::Refused);
    case ETIMEDOUT:
        return failure(Reason::Timeout);
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
    case ENONET:
    case EPROTO:
    // A firewall on the way that says no.
    case EACCES:
    case EPERM:
        return failure(Reason::Unreachable);
    default:
        // Anything else (no descriptor, no memory, no local port) is ours.
        return localFailure(QByteArray(std::strerror(osError)));
    }
}

QByteArray ProbeOutcome::reasonName(Reason reason)
{
    switch (reason) {
    case Reason::None:
        return {};
    case Reason::Timeout:
        return QByteArrayLiteral("timeout");
    case Reason::Unreachable:
        return QByteArrayLiteral("unreachable");
    case Reason::Refused:
        return QByteArrayLiteral("refused");
    case Reason::NoSuchName:
        return QByteArrayLiteral("no-such-name");
    case Reason::LocalError:
        return QByteArrayLiteral("local-error");
    }
    return {};
}
