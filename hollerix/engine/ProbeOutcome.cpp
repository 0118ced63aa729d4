#include "ProbeOutcome.h"

#include <algorithm>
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
    case Reason::Rejected:
        return QByteArrayLiteral("rejected");
    }
    return {};
}

ProbeMeasures ProbeMeasures::ofEchoes(int sent, std::vector<Duration> rtts)
{
    ProbeMeasures measures;
    measures.sent = sent;
    measures.received = int(rtts.size());
    if (rtts.empty())
        return measures;
    // The jitter follows the order the replies came in.
    Duration::rep steps = 0;
    for (size_t i = 1; i < rtts.size(); ++i)
        steps += rtts[i] > rtts[i - 1] ? (rtts[i] - rtts[i - 1]).count() : (rtts[i - 1] - rtts[i]).count();
    if (rtts.size() > 1)
        measures.jitter = Duration(steps / Duration::rep(rtts.size() - 1));
    std::sort(rtts.begin(), rtts.end());
    measures.rttMin = rtts.front();
    measures.rttMax = rtts.back();
    const size_t middle = rtts.size() / 2;
    measures.rttMedian = rtts.size() % 2 ? rtts[middle] : (rtts[middle - 1] + rtts[middle]) / 2;
    return measures;
}
