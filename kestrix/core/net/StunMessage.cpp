#include "StunMessage.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <array>

namespace Stun {

namespace {

quint16 read16(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

quint32 read32(const QByteArray &bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

void append16(QByteArray &bytes, quint16 value)
{
    char buffer[2];
    qToBigEndian(value, buffer);
    bytes.append(buffer, 2);
}

void append32(QByteArray &bytes, quint32 value)
{
    char buffer[4];
    qToBigEndian(value, buffer);
    bytes.append(buffer, 4);
}

QByteArray header(quint16 type, quint16 length, const QByteArray &transactionId)
{
    QByteArray bytes;
    append16(bytes, type);
    append16(bytes, length);
    append32(bytes, MagicCookie);
    bytes.append(transactionId.left(TransactionIdSize));
    return bytes;
}

// The mask an X-Address is XORed with: the magic cookie, then (for IPv6)
// the transaction id.
QByteArray addressMask(const QByteArray &transactionId)
{
    QByteArray mask;
    append32(mask, MagicCookie);
    mask.append(transactionId);
    return mask;
}

// The comprehension-required attributes this reader knows. Those it does
// not use (the authentication ones) only matter to a client that sent
// credentials, which this one never does.
bool isKnownRequired(quint16 type)
{
    switch (type) {
    case MappedAddress:
    case Username:
    case MessageIntegrity:
    case ErrorCode:
    case UnknownAttributes:
    case Realm:
    case Nonce:
    case MessageIntegritySha256:
    case PasswordAlgorithm:
    case UserHash:
    case XorMappedAddress:
        return true;
    default:
        return false;
    }
}

BindingReply notOurs(const QString &why)
{
    BindingReply reply;
    reply.reason = why;
    return reply;
}

BindingReply unusable(const QString &why)
{
    BindingReply reply;
    reply.outcome = BindingReply::Outcome::Unusable;
    reply.reason = why;
    return reply;
}

bool readXorAddress(const QByteArray &value, const QByteArray &transactionId, BindingReply &reply)
{
    if (value.size() < 4)
        return false;
    const quint8 family = quint8(value.at(1));
    reply.port = read16(value, 2) ^ quint16(MagicCookie >> 16);
    const QByteArray mask = addressMask(transactionId);
    if (family == 0x01 && value.size() == 8) {
        reply.address = QHostAddress(read32(value, 4) ^ MagicCookie);
        return true;
    }
    if (family == 0x02 && value.size() == 20) {
        Q_IPV6ADDR v6;
        for (int i = 0; i < 16; ++i)
            v6[i] = quint8(value.at(4 + i)) ^ quint8(mask.at(i));
        reply.address = QHostAddress(v6);
        return true;
    }
    return false;
}

} // namespace

QByteArray newTransactionId()
{
    QByteArray id(TransactionIdSize, Qt::Uninitialized);
    QRandomGenerator::system()->generate(id.begin(), id.end());
    return id;
}

QByteArray bindingRequest(const QByteArray &transactionId)
{
    return header(BindingRequest, 0, transactionId);
}

quint32 crc32(const QByteArray &bytes)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QByteArray attribute(quint16 type, const QByteArray &value)
{
    QByteArray bytes;
    append16(bytes, type);
    append16(bytes, quint16(value.size()));
    bytes.append(value);
    while (bytes.size() % 4 != 0)
        bytes.append('\0');
    return bytes;
}

QByteArray xorAddressValue(const QHostAddress &address, quint16 port, const QByteArray &transactionId)
{
    QByteArray value;
    value.append('\0');
    const QByteArray mask = addressMask(transactionId);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        value.append(char(0x01));
        append16(value, port ^ quint16(MagicCookie >> 16));
        append32(value, address.toIPv4Address() ^ MagicCookie);
    } else {
        value.append(char(0x02));
        append16(value, port ^ quint16(MagicCookie >> 16));
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        for (int i = 0; i < 16; ++i)
            value.append(char(v6[i] ^ quint8(mask.at(i))));
    }
    return value;
}

QByteArray message(quint16 type, const QByteArray &transactionId, const QByteArray &attributes, bool withFingerprint)
{
    if (!withFingerprint)
        return header(type, quint16(attributes.size()), transactionId) + attributes;
    // The length covers the FINGERPRINT attribute while its CRC is taken.
    QByteArray bytes = header(type, quint16(attributes.size() + 8), transactionId) + attributes;
    QByteArray crc;
    append32(crc, crc32(bytes) ^ FingerprintXor);
    return bytes + attribute(Fingerprint, crc);
}

BindingReply readBindingReply(const QByteArray &datagram, const QByteArray &transactionId)
{
    if (datagram.size() < HeaderSize)
        return notOurs(QStringLiteral("shorter than a STUN header"));
    const quint16 type = read16(datagram, 0);
    const quint16 length = read16(datagram, 2);
    // The two leading bits of a STUN message are zero, which tells it from
    // other protocols sharing the port.
    if ((type & 0xC000) != 0)
        return notOurs(QStringLiteral("not a STUN message"));
    if (read32(datagram, 4) != MagicCookie)
        return notOurs(QStringLiteral("no STUN magic cookie"));
    if (length % 4 != 0 || HeaderSize + length != datagram.size())
        return notOurs(QStringLiteral("STUN length does not match the datagram"));
    if (datagram.mid(8, TransactionIdSize) != transactionId)
        return notOurs(QStringLiteral("another transaction's reply"));
    if (type != BindingSuccess && type != BindingError)
        return notOurs(QStringLiteral("not a Binding response"));

    BindingReply reply;
    bool haveXorAddress = false;
    bool badXorAddress = false;
    bool haveError = false;
    QList<quint16> unknownRequired;
    qsizetype at = HeaderSize;
    while (at < datagram.size()) {
        if (datagram.size() - at < 4)
            return unusable(QStringLiteral("a STUN attribute is cut off"));
        const quint16 attrType = read16(datagram, at);
        const quint16 attrLength = read16(datagram, at + 2);
        const qsizetype padded = (attrLength + 3) / 4 * 4;
        if (at + 4 + padded > datagram.size())
            return unusable(QStringLiteral("a STUN attribute runs past the message"));
        const QByteArray value = datagram.mid(at + 4, attrLength);
        if (attrType == Fingerprint) {
            if (attrLength != 4)
                return unusable(QStringLiteral("malformed FINGERPRINT"));
            // Over the message up to the attribute, with the length as sent.
            const quint32 expected = crc32(datagram.left(at)) ^ FingerprintXor;
            if (read32(value, 0) != expected)
                return unusable(QStringLiteral("wrong FINGERPRINT"));
            break; // nothing may follow it
        }
        switch (attrType) {
        case XorMappedAddress:
            if (!haveXorAddress && !badXorAddress) {
                if (readXorAddress(value, transactionId, reply))
                    haveXorAddress = true;
                else
                    badXorAddress = true;
            }
            break;
        case ErrorCode:
            if (attrLength >= 4 && !haveError) {
                haveError = true;
                reply.errorCode = (quint8(value.at(2)) & 0x07) * 100 + quint8(value.at(3));
                reply.reason = QString::fromUtf8(value.mid(4));
            }
            break;
        default:
            if (attrType < 0x8000 && !isKnownRequired(attrType))
                unknownRequired.append(attrType);
            break;
        }
        at += 4 + padded;
    }

    if (type == BindingError) {
        reply.outcome = BindingReply::Outcome::Error;
        if (!haveError)
            reply.reason = QStringLiteral("error response without ERROR-CODE");
        return reply;
    }
    if (!unknownRequired.isEmpty())
        return unusable(QStringLiteral("unknown comprehension-required attribute 0x%1")
                            .arg(unknownRequired.first(), 4, 16, QLatin1Char('0')));
    if (badXorAddress)
        return unusable(QStringLiteral("malformed XOR-MAPPED-ADDRESS"));
    if (!haveXorAddress)
        return unusable(QStringLiteral("no XOR-MAPPED-ADDRESS in the response"));
    reply.outcome = BindingReply::Outcome::Mapped;
    reply.reason.clear();
    return reply;
}

} // namespace Stun
