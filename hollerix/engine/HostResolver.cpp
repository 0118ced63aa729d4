#include "HostResolver.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>

#include <memory>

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
    if (::inet_aton(host.constData(), &v4)) {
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
    if (host.contains('\0') || host.isEmpty())
        return Numeric::Invalid;
    address = ResolvedAddress();
    in_addr v4{};
    if (::inet_aton(host.constData(), &v4)) {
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
    const qsizetype colon = address.indexOf(':');
    if (colon > 0 && address.indexOf(':', colon + 1) < 0) {
        if (const auto port = parsePort(address.mid(colon + 1)))
            return {address.left(colon), port};
    }
    return {address, std::nullopt};
}
