// libFuzzer target for the public-address answers: a STUN datagram read as
// the answer to a Binding request, and a check-ip page body. Whatever the
// bytes, an answer taken gives a real address (and, from STUN, a port), and
// a page's address is one printable word.
//
// Input: byte 0 chooses; STUN: 12 bytes of transaction id, then the
// datagram; check-ip: the body.
#include "FuzzInput.h"

#include "HttpCheckIpClient.h"
#include "StunMessage.h"

#include <QHostAddress>

#include <cctype>

namespace {

// ::ffff:a.b.c.d by its bytes, read apart from the code under test (Qt's own
// toIPv4Address() also takes "::" for 0.0.0.0).
bool isMapped(const QHostAddress &address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 0; i < 10; ++i) {
        if (bytes[i] != 0)
            return false;
    }
    return bytes[10] == 0xff && bytes[11] == 0xff;
}

QHostAddress mappedIpv4(const QHostAddress &address)
{
    const Q_IPV6ADDR b = address.toIPv6Address();
    return QHostAddress(quint32(b[12]) << 24 | quint32(b[13]) << 16 | quint32(b[14]) << 8 | quint32(b[15]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (data[0] & 1) {
        const QByteArray id = rest.left(Stun::TransactionIdSize).leftJustified(Stun::TransactionIdSize, '\0');
        QByteArray datagram = rest.mid(Stun::TransactionIdSize);
        // Most inputs should be about this transaction: the id goes in.
        if ((data[0] & 2) && datagram.size() >= Stun::HeaderSize)
            datagram.replace(8, Stun::TransactionIdSize, id);
        const Stun::BindingReply reply = Stun::readBindingReply(datagram, id);
        if (reply.outcome == Stun::BindingReply::Outcome::Mapped) {
            FUZZ_CHECK(!reply.address.isNull());
            FUZZ_CHECK(reply.address.protocol() == QAbstractSocket::IPv4Protocol
                       || reply.address.protocol() == QAbstractSocket::IPv6Protocol);
            FUZZ_CHECK(datagram.size() >= Stun::HeaderSize);
        }
        if (reply.outcome == Stun::BindingReply::Outcome::Error)
            FUZZ_CHECK(reply.errorCode >= 0 && reply.errorCode <= 7 * 100 + 255); // class and number bytes
        return 0;
    }
    if (rest.size() > 16 * 1024)
        return 0; // the client reads no more of a body
    const QString address = HttpCheckIpClient::addressInBody(rest);
    if (!address.isEmpty()) {
        const QHostAddress parsed(address);
        FUZZ_CHECK(!parsed.isNull());
        FUZZ_CHECK(parsed.protocol() == QAbstractSocket::IPv4Protocol
                   || parsed.protocol() == QAbstractSocket::IPv6Protocol);
        for (const QChar c : address)
            FUZZ_CHECK(c.unicode() > 0x20 && c.unicode() < 0x7f); // one printable word
        // IPv4 carried in IPv6 comes out as the IPv4 address. (Only
        // ::ffff:0:0/96 carries one: ::ffff:f:ff:1:0 is an IPv6 address.)
        FUZZ_CHECK(!isMapped(parsed));
        // An IPv4 address stands in the body as a word of its own (or as the
        // tail of an IPv6 form), never as a piece of a longer run.
        if (parsed.protocol() == QAbstractSocket::IPv4Protocol) {
            const QByteArray text = address.toLatin1();
            auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':'; };
            bool whole = false;
            for (qsizetype at = rest.indexOf(text); at >= 0 && !whole; at = rest.indexOf(text, at + 1)) {
                const qsizetype end = at + text.size();
                const bool after = end == rest.size() || !isWord(rest[end])
                    || ((rest[end] == '.' || rest[end] == ':') && (end + 1 == rest.size() || !isWord(rest[end + 1])));
                // A colon ahead: the IPv4 tail of an IPv6 form.
                const bool before = at == 0 || !isWord(rest[at - 1]) || rest[at - 1] == ':';
                whole = before && after;
            }
            // Or it stands as an IPv4-mapped IPv6 word written in hex
            // ("::ffff:f:ff" is 0.15.0.255), read here by Qt's own parser.
            for (qsizetype at = 0; at < rest.size() && !whole;) {
                while (at < rest.size() && !isWord(rest[at]))
                    ++at;
                const qsizetype start = at;
                while (at < rest.size() && isWord(rest[at]))
                    ++at;
                QByteArray word = rest.mid(start, at - start);
                for (int trimmed = 0; trimmed < 2 && !whole; ++trimmed) {
                    const QHostAddress six(QString::fromLatin1(word));
                    whole = isMapped(six) && mappedIpv4(six) == parsed;
                    if (word.endsWith('.') || word.endsWith(':'))
                        word.chop(1);
                    else
                        break;
                }
            }
            FUZZ_CHECK(whole);
        }
    }
    return 0;
}
