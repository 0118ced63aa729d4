#pragma once

#include <QHostAddress>
#include <QString>

// What kind of address a host has, as far as reaching it from the Internet
// goes. Only a global address is what others can connect to; every other
// kind is the machine's side of a NAT or no Internet address at all.
enum class AddressKind {
    Global,
    Private,     // RFC 1918: 10/8, 172.16/12, 192.168/16
    SharedSpace, // RFC 6598: 100.64/10, the carrier's side of a carrier-grade NAT
    LinkLocal,   // RFC 3927 169.254/16, RFC 4291 fe80::/10
    UniqueLocal, // RFC 4193: fc00::/7 (fd00::/8 is the half in use)
    Loopback,    // 127/8, ::1
    Unspecified, // 0/8, ::
    NotUnicast,  // multicast, 240/4 and the limited broadcast
    Invalid,     // not an address
};

// An IPv4 address mapped into IPv6 (::ffff:a.b.c.d) is judged as the IPv4
// address it carries.
AddressKind addressKind(const QHostAddress &address);
AddressKind addressKind(const QString &text);

inline bool isGlobalAddress(const QHostAddress &address) { return addressKind(address) == AddressKind::Global; }
inline bool isGlobalAddress(const QString &text) { return addressKind(text) == AddressKind::Global; }

// "a private address (RFC 1918)" and so on, for messages.
QString addressKindText(AddressKind kind);
