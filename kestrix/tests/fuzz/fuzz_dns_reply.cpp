// libFuzzer target for a name server's reply to an RFC 2136 UPDATE: no
// bytes, however made, count as a success without the key's signature
// over this very request, and only a reply carrying the request's id and
// the reply flag is taken as one.
//
// Input: the reply's bytes.
#include "FuzzInput.h"

#include "DnsUpdateMessage.h"

namespace {

constexpr quint16 Id = 0x5a17;

const DnsUpdateMessage &message()
{
    static DnsUpdateMessage m;
    static const bool built = [] {
        DnsNameRequest r;
        r.protocol = DnsProtocol::Rfc2136;
        r.names = {QStringLiteral("h.dyn.test")};
        r.zone = QStringLiteral("dyn.test");
        r.keyName = QStringLiteral("kx");
        r.keySecret = QStringLiteral("6YF6976YCUSdHY2xWsNKkqSISAthVfkcbMEaTsPaTlg=");
        r.ipv4 = QHostAddress(QStringLiteral("203.0.113.5"));
        return m.build(r, Id);
    }();
    FUZZ_CHECK(built);
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply(reinterpret_cast<const char *>(data), qsizetype(size));
    const DnsUpdateMessage::ReplyCheck check = message().check(reply);
    FUZZ_CHECK(check.outcome.kind != DnsNameOutcome::Updated);
    if (check.isReplyToThis) {
        FUZZ_CHECK(size >= 12);
        FUZZ_CHECK(quint8(reply[0]) == (Id >> 8) && quint8(reply[1]) == (Id & 0xFF));
        FUZZ_CHECK((quint8(reply[2]) & 0x80) != 0);
    }
    return 0;
}
