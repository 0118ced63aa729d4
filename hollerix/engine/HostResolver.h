#pragma once

#include <QByteArray>

#include <optional>

#include <sys/socket.h>

// One resolved socket address (IPv4 or IPv6), port 0 unless set.
struct ResolvedAddress
{
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    const sockaddr *addr() const { return reinterpret_cast<const sockaddr *>(&storage); }
    void setPort(quint16 port);
};

// Turns a target's address text into a socket address the way the monitor
// always has: a dotted IPv4 address (inet_addr rules, so "127.1" and hex or
// octal parts work) is taken as typed; anything else is looked up as a host
// name and its first address is used. Blocking; meant for the probe thread.
namespace HostResolver {

std::optional<ResolvedAddress> resolve(const QByteArray &host);

// What resolve() gives without asking any name service: the address, when
// host is a dotted IPv4 or a numeric IPv6 address.
enum class Numeric {
    Address,  // address holds it
    Name,     // a host name: only resolve() can tell
    Invalid,  // resolve() would find nothing (empty, or a NUL in it)
};
Numeric resolveNumeric(const QByteArray &host, ResolvedAddress &address);

// A target address may carry a port: "host:port" or "[v6-address]:port".
// Without one (including a bare IPv6 address), port is empty and host is the
// whole text.
struct HostAndPort
{
    QByteArray host;
    std::optional<quint16> port;
};
HostAndPort splitHostPort(const QByteArray &address);

} // namespace HostResolver
