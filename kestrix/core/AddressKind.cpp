#include "AddressKind.h"

namespace {

bool inNet(quint32 address, quint32 net, int prefix)
{
    const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    return (address & mask) == (net & mask);
}

AddressKind ipv4Kind(quint32 a)
{
    if (inNet(a, 0x00000000, 8))
        return AddressKind::Unspecified;
    if (inNet(a, 0x7F000000, 8))
        return AddressKind::Loopback;
    if (inNet(a, 0x0A000000, 8) || inNet(a, 0xAC100000, 12) || inNet(a, 0xC0A80000, 16))
        return AddressKind::Private;
    if (inNet(a, 0x64400000, 10))
        return AddressKind::SharedSpace;
    if (inNet(a, 0xA9FE0000, 16))
        return AddressKind::LinkLocal;
    if (inNet(a, 0xE0000000, 4) || inNet(a, 0xF0000000, 4))
        return AddressKind::NotUnicast;
    return AddressKind::Global;
}

} // namespace

AddressKind addressKind(const QHostAddress &address)
{
    if (address.isNull())
        return AddressKind::Invalid;
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return ipv4Kind(address.toIPv4Address());
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return AddressKind::Invalid;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        return ipv4Kind(v4);
    const Q_IPV6ADDR a = address.toIPv6Address();
    bool zero = true;
    for (int i = 0; i < 15; ++i)
        zero = zero && a[i] == 0;
    if (zero && a[15] == 0)
        return AddressKind::Unspecified;
    if (zero && a[15] == 1)
        return AddressKind::Loopback;
    if ((a[0] & 0xFE) == 0xFC)
        return AddressKind::UniqueLocal;
    if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80)
        return AddressKind::LinkLocal;
    if (a[0] == 0xFF)
        return AddressKind::NotUnicast;
    return AddressKind::Global;
}

AddressKind addressKind(const QString &text)
{
    QHostAddress address;
    if (!address.setAddress(text.trimmed()))
        return AddressKind::Invalid;
    return addressKind(address);
}

QString addressKindText(AddressKind kind)
{
    switch (kind) {
    case AddressKind::Global:
        return QStringLiteral("a global address");
    case AddressKind::Private:
        return QStringLiteral("a private address (RFC 1918)");
    case AddressKind::SharedSpace:
        return QStringLiteral("a shared address (RFC 6598, carrier-grade NAT)");
    case AddressKind::LinkLocal:
        return QStringLiteral("a link-local address");
    case AddressKind::UniqueLocal:
        return QStringLiteral("a unique local address (RFC 4193)");
    case AddressKind::Loopback:
        return QStringLiteral("a loopback address");
    case AddressKind::Unspecified:
        return QStringLiteral("an unspecified address");
    case AddressKind::NotUnicast:
        return QStringLiteral("not a host's address");
    case AddressKind::Invalid:
        break;
    }
    return QStringLiteral("not an address");
}
