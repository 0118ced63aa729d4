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
