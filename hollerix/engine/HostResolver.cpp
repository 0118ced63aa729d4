#include "HostResolver.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>

#include <memory>

namespace {

// inet_aton, with the common form read here: four decimal parts of one to
// three digits, no leading zero (which would make a part octal), each at
// most 255, and nothing after them. Every other text goes to inet_aton,
// which alone knows its short, octal and hexadecimal forms; a list of
// thousands of addresses spends most of its parsing time in it otherwise.
bool parseIpv4(const QByteArray &host, in_addr &address)
{
    quint32 value = 0;
    int parts = 0;
    const char *p = host.constData();
    const char *const end = p + host.size();
    while (parts < 4 && p < end) {
        const char *const first = p;
        unsigned part = 0;
        while (p < end && *p >= '0' && *p <= '9' && p - first < 3)
            part = part * 10 + unsigned(*p++ - '0');
        if (p == first || part > 255 || (*first == '0' && p - first > 1))
            break;
        value = value << 8 | part;
        ++parts;
        if (parts < 4 && (p == end || *p++ != '.'))
            break;
    }
    if (parts == 4 && p == end) {
        address.s_addr = htonl(value);
        return true;
    }
    return ::inet_aton(host.constData(), &address) != 0;
}

} // namespace

void ResolvedAddress::setPort(quint16 port)
{
    if (storage.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in *>(&storage)->sin_port = htons(port);
    else if (storage.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port = htons(port);
}

std::optional<ResolvedAddress> HostResolver::resolve(const QByteArray &host)
{
    // A name with a NUL in it would silently be cut short by the C calls and
    // probe some other host.
    if (host.contains('\0'))
        return std::nullopt;

    ResolvedAddress result;
    in_addr v4{};
    if (parseIpv4(host, v4)) {
        auto *sin = reinterpret_cast<sockaddr_in *>(&result.storage);
        sin->sin_family = AF_INET;
        sin->sin_addr = v4;
        result.length = sizeof(sockaddr_in);
        return result;
    }
    if (host.isEmpty())
        return std::nullopt;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM; // one entry per address, not per socket type
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.constData(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    if (found->ai_addrlen > sizeof(result.storage))
        return std::nullopt;
    std::memcpy(&result.storage, found->ai_addr, found->ai_addrlen);
    result.length = found->ai_addrlen;
    result.setPort(0);
    return result;
}

HostResolver::Numeric HostResolver::resolveNumeric(const QByteArray &host, ResolvedAddress &address)
{
    if (host.isEmpty() || std::memchr(host.constData(), '\0', size_t(host.size())))
        return Numeric::Invalid;
    address = ResolvedAddress();
    in_addr v4{};
    if (parseIpv4(host, v4)) {
        auto *sin = reinterpret_cast<sockaddr_in *>(&address.storage);
        sin->sin_family = AF_INET;
        sin->sin_addr = v4;
        address.length = sizeof(sockaddr_in);
        return Numeric::Address;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.constData(), nullptr, &hints, &found) != 0 || !found)
        return Numeric::Name;
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    if (found->ai_addrlen > sizeof(address.storage))
        return Numeric::Invalid;
    std::memcpy(&address.storage, found->ai_addr, found->ai_addrlen);
    address.length = found->ai_addrlen;
    address.setPort(0);
    return Numeric::Address;
}

HostResolver::HostAndPort HostResolver::splitHostPort(const QByteArray &address)
{
    const auto parsePort = [](const QByteArray &text) -> std::optional<quint16> {
        if (text.isEmpty() || text.size() > 5)
            return std::nullopt;
        for (const char c : text) {
            if (c < '0' || c > '9')
                return std::nullopt;
        }
        const int value = text.toInt();
        if (value > 65535)
            return std::nullopt;
        return quint16(value);
    };

    if (address.startsWith('[')) {
        const qsizetype close = address.indexOf("]:");
        if (close > 0) {
            if (const auto port = parsePort(address.mid(close + 2)))
                return {address.mid(1, close - 1), port};
        }
        return {address, std::nullopt};
    }
    // memchr: most addresses have no colon, and this is asked of every one.
    const auto *first = static_cast<const char *>(std::memchr(address.constData(), ':', size_t(address.size())));
    const qsizetype colon = first ? qsizetype(first - address.constData()) : -1;
    if (colon > 0 && address.indexOf(':', colon + 1) < 0) {
        if (const auto port = parsePort(address.mid(colon + 1)))
            return {address.left(colon), port};
    }
    return {address, std::nullopt};
}
