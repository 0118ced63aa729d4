// TCP connect probes (RFC 9293) and ICMP echoes (RFC 792, RFC 4443), many at
// a time, on non-blocking sockets.
#include "SocketProbeSession.h"

#include "CItem.h"
#include "RoundTripText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

// What the lookup threads hand back. Shared with them, so that a thread
// still looking up a name when the cycle ends finds it here and stops.
struct SocketProbeSession::Lookups
{
    std::mutex mutex;
    bool closed = false;
    FileDescriptor wake{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
    std::vector<std::pair<size_t, std::optional<ResolvedAddress>>> done;
};

namespace {

ProbeOutcome answeredAfter(std::chrono::steady_clock::time_point since)
{
    return ProbeOutcome::success(
        std::chrono::duration_cast<ProbeOutcome::Duration>(std::chrono::steady_clock::now() - since));
}

} // namespace

SocketProbeSession::SocketProbeSession(const IcmpEcho &icmp, IcmpUnavailable unavailable, int echoTimeoutMs,
                                       int connectTimeoutMs)
    : m_icmp(icmp)
    , m_unavailable(std::move(unavailable))
    , m_echoTimeout(echoTimeoutMs)
    , m_connectTimeout(connectTimeoutMs)
{
}

SocketProbeSession::~SocketProbeSession()
{
    if (m_lookups) {
        const std::lock_guard<std::mutex> lock(m_lookups->mutex);
        m_lookups->closed = true;
    }
}

void SocketProbeSession::begin(size_t index, const CItem &item)
{
    if (item.isHttp()) {
        if (IHttpProbes *probes = http())
            probes->begin(index, item.checks());
        else
            finish(index, ProbeOutcome::localFailure("no HTTP(S) checks here (" + m_httpUnavailable + ')'));
        return;
    }
    // An echo has no port: the address is not read twice for one.
    Target target{item.isIcmp(), item.isIcmp() ? quint16(0) : item.probedPort(), {}};
    if (target.icmp) {
        const TargetChecks &checks = item.checks();
        if (checks.measuresEchoes())
            target.echoes = {std::max<qint32>(checks.echoCount, 1), std::max<qint32>(checks.echoSpacingMs, 0),
                             checks.maxLossPercent, checks.maxMedianMs, true};
    }
    const QByteArray host = HostResolver::splitHostPort(item.m_strAddress).host;
    ResolvedAddress address;
    switch (HostResolver::resolveNumeric(host, address)) {
    case HostResolver::Numeric::Address:
        probe(index, target, address);
        break;
    case HostResolver::Numeric::Name:
        beginLookup(index, target, host);
        break;
    case HostResolver::Numeric::Invalid:
        finish(index, ProbeOutcome::failure(ProbeOutcome::Reason::NoSuchName));
        break;
    }
}

void SocketProbeSession::probe(size_t index, const Target &target, const ResolvedAddress &address)
{
    if (target.icmp)
        beginEcho(index, address, target.echoes);
    else
        beginConnect(index, address, target.port);
}

void SocketProbeSession::beginLookup(size_t index, const Target &target, const QByteArray &host)
{
    if (!m_lookups)
        m_lookups = std::make_shared<Lookups>();
    if (m_lookups->wake.isValid()) {
        try {
            std::thread([lookups = m_lookups, index, host] {
                auto address = HostResolver::resolve(host);
                const std::lock_guard<std::mutex> lock(lookups->mutex);
                if (lookups->closed)
                    return;
                lookups->done.emplace_back(index, std::move(address));
                const quint64 one = 1;
                [[maybe_unused]] const ssize_t n = ::write(lookups->wake.get(), &one, sizeof one);
            }).detach();
            m_lookingUp.emplace(index, target);
            return;
        } catch (const std::system_error &) {
            // No thread for it: looked up here, holding up the others.
        }
    }
    const auto address = HostResolver::resolve(host);
    if (address)
        probe(index, target, *address);
    else
        finish(index, ProbeOutcome::failure(ProbeOutcome::Reason::NoSuchName));
}

void SocketProbeSession::takeLookups()
{
    std::vector<std::pair<size_t, std::optional<ResolvedAddress>>> done;
    {
        const std::lock_guard<std::mutex> lock(m_lookups->mutex);
        quint64 count;
        [[maybe_unused]] const ssize_t n = ::read(m_lookups->wake.get(), &count, sizeof count);
        done.swap(m_lookups->done);
    }
    for (const auto &[index, address] : done) {
        const auto found = m_lookingUp.find(index);
        if (found == m_lookingUp.end())
            continue;
        const Target target = found->second;
        m_lookingUp.erase(found);
        if (address)
            probe(index, target, *address);
        else
            finish(index, ProbeOutcome::failure(ProbeOutcome::Reason::NoSuchName));
    }
}

void SocketProbeSession::beginConnect(size_t index, ResolvedAddress address, quint16 port)
{
    address.setPort(port);
    FileDescriptor fd(::socket(address.family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.isValid()) {
        // Out of descriptors, say: the target was never asked.
        finish(index, ProbeOutcome::localFailure(QByteArray(std::strerror(errno))));
        return;
    }
    const auto started = Clock::now();
    if (::connect(fd.get(), address.addr(), address.length) == 0) {
        finish(index, answeredAfter(started));
        return;
    }
    if (errno != EINPROGRESS && errno != EINTR) {
        finish(index, ProbeOutcome::fromErrno(errno));
        return;
    }
    // Asked again, connect() tells how the attempt stands without a wait:
    // on loopback the handshake is over by now.
    if (::connect(fd.get(), address.addr(), address.length) == 0 || errno == EISCONN) {
        finish(index, answeredAfter(started));
        return;
    }
    if (errno != EALREADY && errno != EINPROGRESS && errno != EINTR) {
        finish(index, ProbeOutcome::fromErrno(errno));
        return;
    }
    std::optional<Clock::time_point> deadline;
    if (m_connectTimeout.count() > 0)
        deadline = started + m_connectTimeout;
    m_connects.push_back({index, std::move(fd), started, deadline});
}

void SocketProbeSession::connectEnded(size_t position)
{
    Connect &connect = m_connects[position];
    int error = 0;
    socklen_t length = sizeof error;
    ProbeOutcome outcome;
    if (::getsockopt(connect.fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        outcome = ProbeOutcome::localFailure(QByteArray(std::strerror(errno)));
    else if (error != 0)
        outcome = ProbeOutcome::fromErrno(error);
    else
        outcome = answeredAfter(connect.started);
    const size_t index = connect.index;
    // Closed at once, with nothing sent.
    if (position + 1 != m_connects.size())
        std::swap(connect, m_connects.back());
    m_connects.pop_back();
    finish(index, outcome);
}

void SocketProbeSession::expireConnects()
{
    const auto now = Clock::now();
    for (size_t i = m_connects.size(); i-- > 0;) {
        if (!m_connects[i].deadline || *m_connects[i].deadline > now)
            continue;
        const size_t index = m_connects[i].index;
        if (i + 1 != m_connects.size())
            std::swap(m_connects[i], m_connects.back());
        m_connects.pop_back();
        finish(index, ProbeOutcome::failure(ProbeOutcome::Reason::Timeout));
    }
}

IcmpEcho::Channel &SocketProbeSession::channel(int family)
{
    std::optional<IcmpEcho::Channel> &channel = family == AF_INET6 ? m_channel6 : m_channel4;
    if (!channel) {
        channel = m_icmp.openChannel(family);
        if (!channel->isOpen() && m_unavailable)
            m_unavailable(channel->openError());
    }
    return *channel;
}

void SocketProbeSession::beginEcho(size_t index, const ResolvedAddress &address, const EchoLimits &limits)
{
    if (!limits.series) {
        sendEcho(index, address, false);
        return;
    }
    Series &series = m_series[index];
    series.address = address;
    series.limits = limits;
    series.rtts.reserve(size_t(std::min<qint32>(limits.count, 1024)));
    ++series.sent;
    series.nextSend = Clock::now() + std::chrono::milliseconds(limits.spacingMs);
    if (!sendEcho(index, address, true))
        echoEnded(index, true, ProbeOutcome::failure());
}

// False when a request of a series could not go out; a probe of its own is
// finished then.
bool SocketProbeSession::sendEcho(size_t index, const ResolvedAddress &address, bool inSeries)
{
    const int family = address.family() == AF_INET6 ? AF_INET6 : AF_INET;
    IcmpEcho::Channel &socket = channel(family);
    if (!socket.isOpen()) {
        if (inSeries)
            m_series.erase(index);
        finish(index, ProbeOutcome::localFailure("no ICMP socket may be opened ("
                                                 + QByteArray(std::strerror(socket.openError())) + ')'));
        return true;
    }
    const auto sent = Clock::now();
    const auto key = socket.send(address, [this, family](quint16 sequence) {
        return std::any_of(m_echoes.begin(), m_echoes.end(), [&](const Echo &echo) {
            return echo.family == family && echo.key.sequence == sequence;
        });
    });
    if (!key) {
        if (inSeries)
            return false;
        finish(index, ProbeOutcome::fromErrno(errno));
        return true;
    }
    m_echoes.push_back({index, family, *key, sent, sent + m_echoTimeout, inSeries});
    // On loopback the reply is often there already.
    takeReplies(family);
    return true;
}

void SocketProbeSession::echoEnded(size_t index, bool inSeries, const ProbeOutcome &outcome)
{
    if (!inSeries) {
        finish(index, outcome);
        return;
    }
    const auto found = m_series.find(index);
    if (found == m_series.end())
        return;
    Series &series = found->second;
    ++series.ended;
    if (outcome.ok && outcome.rtt)
        series.rtts.push_back(*outcome.rtt);
    if (outcome.reason == ProbeOutcome::Reason::Unreachable)
        series.unreachable = true;
    if (series.ended < series.limits.count)
        return;
    const ProbeOutcome result = seriesOutcome(series);
    m_series.erase(found);
    finish(index, result);
}

ProbeOutcome SocketProbeSession::seriesOutcome(const Series &series)
{
    const ProbeMeasures found = ProbeMeasures::ofEchoes(series.sent, series.rtts);
    const ProbeMeasures *measures = &found;
    const int lost = measures->sent - measures->received;
    const EchoLimits &limits = series.limits;
    ProbeOutcome outcome;
    if (measures->received == 0) {
        outcome = ProbeOutcome::failure(series.unreachable ? ProbeOutcome::Reason::Unreachable
                                                           : ProbeOutcome::Reason::Timeout);
    } else if (limits.maxLossPercent >= 0 && qint64(lost) * 100 > qint64(limits.maxLossPercent) * measures->sent) {
        outcome = ProbeOutcome::rejected("loss " + RoundTripText::lossPercent(*measures));
    } else if (limits.maxMedianMs > 0 && *measures->rttMedian >= std::chrono::milliseconds(limits.maxMedianMs)) {
        outcome = ProbeOutcome::rejected("median " + RoundTripText::milliseconds(*measures->rttMedian) + " ms");
    } else {
        outcome = ProbeOutcome::success(*measures->rttMedian);
    }
    outcome.setMeasures(found);
    return outcome;
}

void SocketProbeSession::sendDueEchoes()
{
    if (m_series.empty())
        return;
    const auto now = Clock::now();
    std::vector<size_t> due;
    for (const auto &[index, series] : m_series) {
        if (series.sent < series.limits.count && series.nextSend <= now)
            due.push_back(index);
    }
    for (const size_t index : due) {
        const auto found = m_series.find(index);
        if (found == m_series.end())
            continue;
        Series &series = found->second;
        ++series.sent;
        series.nextSend = now + std::chrono::milliseconds(series.limits.spacingMs);
        const ResolvedAddress address = series.address;
        if (!sendEcho(index, address, true))
            echoEnded(index, true, ProbeOutcome::failure());
    }
}

IHttpProbes *SocketProbeSession::http()
{
    if (!m_http && m_httpUnavailable.isEmpty())
        m_http = HttpModule::open(m_connectTimeout.count() > 0 ? int(m_connectTimeout.count())
                                                               : IcmpEcho::defaultTimeoutMs,
                                  m_httpUnavailable);
    return m_http.get();
}

void SocketProbeSession::takeHttp()
{
    for (const auto &[index, outcome] : m_http->take())
        finish(index, outcome);
}

bool SocketProbeSession::hasEchoes(int family) const
{
    return std::any_of(m_echoes.begin(), m_echoes.end(), [family](const Echo &echo) { return echo.family == family; });
}

void SocketProbeSession::takeReplies(int family)
{
    IcmpEcho::Channel &socket = *(family == AF_INET6 ? m_channel6 : m_channel4);
    std::optional<IcmpEcho::Answer> reply;
    while (hasEchoes(family) && socket.receive(reply)) {
        if (!reply)
            continue;
        const auto found = std::find_if(m_echoes.begin(), m_echoes.end(), [&](const Echo &echo) {
            return echo.family == family && echo.key == reply->key;
        });
        if (found == m_echoes.end())
            continue;
        const size_t index = found->index;
        const bool inSeries = found->inSeries;
        const ProbeOutcome outcome = reply->unreachable ? ProbeOutcome::failure(ProbeOutcome::Reason::Unreachable)
                                                        : answeredAfter(found->sent);
        m_echoes.erase(found);
        echoEnded(index, inSeries, outcome);
    }
}

void SocketProbeSession::expireEchoes()
{
    if (m_echoes.empty())
        return;
    const auto now = Clock::now();
    size_t expired = 0;
    while (expired < m_echoes.size() && m_echoes[expired].deadline <= now)
        ++expired;
    if (expired == 0)
        return;
    std::vector<Echo> late(m_echoes.begin(), m_echoes.begin() + std::ptrdiff_t(expired));
    m_echoes.erase(m_echoes.begin(), m_echoes.begin() + std::ptrdiff_t(expired));
    for (const Echo &echo : late)
        echoEnded(echo.index, echo.inSeries, ProbeOutcome::failure(ProbeOutcome::Reason::Timeout));
}

std::optional<SocketProbeSession::Clock::time_point> SocketProbeSession::nextDeadline() const
{
    std::optional<Clock::time_point> next;
    if (!m_echoes.empty())
        next = m_echoes.front().deadline;
    for (const Connect &connect : m_connects) {
        if (connect.deadline && (!next || *connect.deadline < *next))
            next = connect.deadline;
    }
    for (const auto &[index, series] : m_series) {
        if (series.sent < series.limits.count && (!next || series.nextSend < *next))
            next = series.nextSend;
    }
    return next;
}

void SocketProbeSession::wait(const std::function<void()> &beforeBlocking)
{
    // Laid out as: the two ICMP channels (when echoes wait on them), the
    // connects in their order, the lookups' wake-up, the HTTP(S) checks'.
    m_pollfds.clear();
    const bool echoes4 = hasEchoes(AF_INET);
    const bool echoes6 = hasEchoes(AF_INET6);
    if (echoes4)
        m_pollfds.push_back({m_channel4->fd(), POLLIN, 0});
    if (echoes6)
        m_pollfds.push_back({m_channel6->fd(), POLLIN, 0});
    const size_t firstConnect = m_pollfds.size();
    for (const Connect &connect : m_connects)
        m_pollfds.push_back({connect.fd.get(), POLLOUT, 0});
    const bool lookups = !m_lookingUp.empty();
    const size_t lookupSlot = m_pollfds.size();
    if (lookups)
        m_pollfds.push_back({m_lookups->wake.get(), POLLIN, 0});
    const bool https = m_http && m_http->inFlight() > 0;
    if (https)
        m_pollfds.push_back({m_http->wakeFd(), POLLIN, 0});

    int timeout = -1;
    if (const auto deadline = nextDeadline()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        timeout = int(std::clamp<qint64>(left.count(), 0, std::numeric_limits<int>::max()));
    }
    if (m_pollfds.empty() && timeout < 0)
        return;

    int ready = ::poll(m_pollfds.data(), nfds_t(m_pollfds.size()), 0);
    if (ready == 0 && timeout != 0) {
        if (beforeBlocking)
            beforeBlocking();
        ready = ::poll(m_pollfds.data(), nfds_t(m_pollfds.size()), timeout);
    }
    if (ready > 0) {
        // Connects first, from the last: one that has ended swaps places
        // with the last one, which has been looked at already.
        for (size_t i = m_connects.size(); i-- > 0;) {
            if (m_pollfds[firstConnect + i].revents != 0)
                connectEnded(i);
        }
        size_t slot = 0;
        if (echoes4 && m_pollfds[slot++].revents != 0)
            takeReplies(AF_INET);
        if (echoes6 && m_pollfds[slot++].revents != 0)
            takeReplies(AF_INET6);
        if (lookups && m_pollfds[lookupSlot].revents != 0)
            takeLookups();
        if (https && m_pollfds.back().revents != 0)
            takeHttp();
    }
    expireEchoes();
    expireConnects();
    sendDueEchoes();
}
