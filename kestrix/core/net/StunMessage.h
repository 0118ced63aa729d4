#pragma once

// STUN Binding, RFC 8489: the request a client sends to learn the address
// its datagrams come from, and the reading of the server's response
// (XOR-MAPPED-ADDRESS, ERROR-CODE, FINGERPRINT). Nothing else of STUN
// (authentication, TURN) is spoken.

#include <QByteArray>
#include <QHostAddress>
#include <QString>

namespace Stun {

constexpr quint32 MagicCookie = 0x2112A442;
constexpr int HeaderSize = 20;
constexpr int TransactionIdSize = 12;
constexpr quint16 DefaultPort = 3478;

// Message types (method Binding, the four classes).
constexpr quint16 BindingRequest = 0x0001;
constexpr quint16 BindingSuccess = 0x0101;
constexpr quint16 BindingError = 0x0111;

// Attribute types.
constexpr quint16 MappedAddress = 0x0001;
constexpr quint16 Username = 0x0006;
constexpr quint16 MessageIntegrity = 0x0008;
constexpr quint16 ErrorCode = 0x0009;
constexpr quint16 UnknownAttributes = 0x000A;
constexpr quint16 Realm = 0x0014;
constexpr quint16 Nonce = 0x0015;
constexpr quint16 MessageIntegritySha256 = 0x001C;
constexpr quint16 PasswordAlgorithm = 0x001D;
constexpr quint16 UserHash = 0x001E;
constexpr quint16 XorMappedAddress = 0x0020;
constexpr quint16 Fingerprint = 0x8028;
constexpr quint32 FingerprintXor = 0x5354554E;

// A fresh 96-bit transaction id from the system's random source.
QByteArray newTransactionId();

// A Binding request without attributes (20 bytes).
QByteArray bindingRequest(const QByteArray &transactionId);

// What a datagram says about the transaction it was waited for with.
struct BindingReply
{
    enum class Outcome {
        // Not a STUN response to this transaction (another protocol, a
        // request, a broken header, someone else's transaction id): the
        // RFC has it dropped, and the wait goes on.
        NotOurs,
        // A success response carrying the mapped address.
        Mapped,
        // An error response: code and reason.
        Error,
        // A response to this transaction that cannot be used: no
        // XOR-MAPPED-ADDRESS, a malformed one, an unknown attribute the
        // receiver must understand, a wrong FINGERPRINT.
        Unusable,
    };

    Outcome outcome = Outcome::NotOurs;
    QHostAddress address;
    quint16 port = 0;
    int errorCode = 0;
    // The error response's reason phrase, or why a reply is unusable or
    // not ours.
    QString reason;
};

BindingReply readBindingReply(const QByteArray &datagram, const QByteArray &transactionId);

// Attribute encoders, for building replies in tests and for symmetry.
QByteArray xorAddressValue(const QHostAddress &address, quint16 port, const QByteArray &transactionId);
QByteArray attribute(quint16 type, const QByteArray &value);
// A message of type with the attributes' bytes; with a fingerprint the
// FINGERPRINT attribute is appended over the finished message.
QByteArray message(quint16 type, const QByteArray &transactionId, const QByteArray &attributes,
                   bool withFingerprint = false);

// CRC-32 (ISO 3309, as zlib computes it), which FINGERPRINT is made of.
quint32 crc32(const QByteArray &bytes);

} // namespace Stun
