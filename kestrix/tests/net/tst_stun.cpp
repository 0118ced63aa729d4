// STUN Binding (RFC 8489): the message codec against the RFC 5769 test
// vectors and crafted replies, the client's retransmissions on virtual
// time against a scripted server, and the client against coturn.

#include "PeerInfo.h"
#include "StunClient.h"
#include "StunMessage.h"
#include "StunResponder.h"

#include "fakes/VirtualScheduler.h"

#include <QSignalSpy>
#include <QtTest>

using Outcome = Stun::BindingReply::Outcome;

namespace {

const QByteArray Rfc5769Id = QByteArray::fromHex("b7e7a701bc34d686fa87dfae");

// RFC 5769 section 2.2: a Binding success response with SOFTWARE,
// XOR-MAPPED-ADDRESS 192.0.2.1:32853, MESSAGE-INTEGRITY and FINGERPRINT.
const QByteArray Rfc5769IPv4 = QByteArray::fromHex(
    "0101003c2112a442b7e7a701bc34d686fa87dfae"
    "8022000b7465737420766563746f7220"
    "002000080001a147e112a643"
    "000800142b91f599fd9e90c38c7489f92af9ba53f06be7d7"
    "80280004c07d4c96");

// Section 2.3: the same for 2001:db8:1234:5678:11:2233:4455:6677.
const QByteArray Rfc5769IPv6 = QByteArray::fromHex(
    "010100482112a442b7e7a701bc34d686fa87dfae"
    "8022000b7465737420766563746f7220"
    "002000140002a1470113a9faa5d3f179bc25f4b5bed2b9d9"
    "00080014a382954e4be67bf11784c97c8292c275bfe3ed41"
    "80280004c8fb0b4c");

const QByteArray Id = QByteArray::fromHex("0102030405060708090a0b0c");
const QHostAddress Public4(QStringLiteral("203.0.113.9"));
const QHostAddress Public6(QStringLiteral("2001:db8::42"));

QByteArray xorMapped(const QHostAddress &a, quint16 port, const QByteArray &id = Id)
{
    return Stun::attribute(Stun::XorMappedAddress, Stun::xorAddressValue(a, port, id));
}

QByteArray errorCode(int code, const QByteArray &reason)
{
    QByteArray value(2, '\0');
    value.append(char(code / 100));
    value.append(char(code % 100));
    return Stun::attribute(Stun::ErrorCode, value + reason);
}

QByteArray plainMapped(const QHostAddress &a, quint16 port)
{
    QByteArray value;
    value.append('\0');
    value.append(char(0x01));
    value.append(char(port >> 8));
    value.append(char(port & 0xFF));
    const quint32 v4 = a.toIPv4Address();
    for (int shift = 24; shift >= 0; shift -= 8)
        value.append(char((v4 >> shift) & 0xFF));
    return Stun::attribute(Stun::MappedAddress, value);
}

} // namespace

class TestStun : public QObject
{
    Q_OBJECT
private slots:
    // codec
    void rfc5769Vectors();
    void requestLayout();
    void craftedReplies_data();
    void craftedReplies();
    void encodedRepliesReadBack_data();
    void encodedRepliesReadBack();

    // client, scripted server, virtual time
    void retransmitsAsTheRfcSays();
    void silentServersFailInTurn();
    void strayRepliesAreDroppedAndTheWaitGoesOn_data();
    void strayRepliesAreDroppedAndTheWaitGoesOn();
    void unusableReplyMovesToTheNextServer_data();
    void unusableReplyMovesToTheNextServer();
    void replyFromAnotherPortIsIgnored();
    void cancelReportsNothing();
    void badServerTextsFail_data();
    void badServerTextsFail();

    // coturn
    void coturnMapsTheRequestsSource_data();
    void coturnMapsTheRequestsSource();
};

void TestStun::rfc5769Vectors()
{
    // The vectors' FINGERPRINT checks out, so does the codec's CRC-32.
    const Stun::BindingReply v4 = Stun::readBindingReply(Rfc5769IPv4, Rfc5769Id);
    QCOMPARE(v4.outcome, Outcome::Mapped);
    QCOMPARE(v4.address, QHostAddress(QStringLiteral("192.0.2.1")));
    QCOMPARE(v4.port, quint16(32853));
    const Stun::BindingReply v6 = Stun::readBindingReply(Rfc5769IPv6, Rfc5769Id);
    QCOMPARE(v6.outcome, Outcome::Mapped);
    QCOMPARE(v6.address, QHostAddress(QStringLiteral("2001:db8:1234:5678:11:2233:4455:6677")));
    QCOMPARE(v6.port, quint16(32853));
    // One bit changed anywhere before the FINGERPRINT spoils it.
    QByteArray changed = Rfc5769IPv4;
    changed[25] = char(changed.at(25) ^ 0x01);
    const Stun::BindingReply spoilt = Stun::readBindingReply(changed, Rfc5769Id);
    QCOMPARE(spoilt.outcome, Outcome::Unusable);
    QCOMPARE(spoilt.reason, QStringLiteral("wrong FINGERPRINT"));
}

void TestStun::requestLayout()
{
    const QByteArray request = Stun::bindingRequest(Id);
    QCOMPARE(request.toHex(), QByteArray("000100002112a442") + Id.toHex());
    const QByteArray a = Stun::newTransactionId();
    const QByteArray b = Stun::newTransactionId();
    QCOMPARE(a.size(), 12);
    QVERIFY(a != b);
}

void TestStun::craftedReplies_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason");

    const QByteArray good = xorMapped(Public4, 40000);
    QTest::newRow("success, IPv4") << Stun::message(Stun::BindingSuccess, Id, good) << Outcome::Mapped
                                   << "203.0.113.9" << "";
    QTest::newRow("success, IPv6 mapped address")
        << Stun::message(Stun::BindingSuccess, Id, xorMapped(Public6, 40000)) << Outcome::Mapped << "2001:db8::42"
        << "";
    QTest::newRow("success with FINGERPRINT") << Stun::message(Stun::BindingSuccess, Id, good, true)
                                              << Outcome::Mapped << "203.0.113.9" << "";
    QTest::newRow("SOFTWARE and RESPONSE-ORIGIN are optional")
        << Stun::message(Stun::BindingSuccess, Id,
                         Stun::attribute(0x8022, "server 1") + good + Stun::attribute(0x802B, QByteArray(8, '\1')))
        << Outcome::Mapped << "203.0.113.9" << "";
    QTest::newRow("first XOR-MAPPED-ADDRESS counts")
        << Stun::message(Stun::BindingSuccess, Id, good + xorMapped(QHostAddress("198.51.100.1"), 1))
        << Outcome::Mapped << "203.0.113.9" << "";
    QTest::newRow("wrong transaction id")
        << Stun::message(Stun::BindingSuccess, QByteArray::fromHex("ffffffffffffffffffffffff"), good)
        << Outcome::NotOurs << "" << "another transaction's reply";
    QTest::newRow("no XOR-MAPPED-ADDRESS, only MAPPED-ADDRESS")
        << Stun::message(Stun::BindingSuccess, Id, plainMapped(Public4, 40000)) << Outcome::Unusable << ""
        << "no XOR-MAPPED-ADDRESS in the response";
    QTest::newRow("no attributes at all") << Stun::message(Stun::BindingSuccess, Id, {}) << Outcome::Unusable << ""
                                          << "no XOR-MAPPED-ADDRESS in the response";
    QByteArray shortValue = Stun::attribute(Stun::XorMappedAddress, QByteArray::fromHex("000100"));
    QTest::newRow("XOR-MAPPED-ADDRESS too short") << Stun::message(Stun::BindingSuccess, Id, shortValue)
                                                  << Outcome::Unusable << "" << "malformed XOR-MAPPED-ADDRESS";
    QTest::newRow("IPv6 family with an IPv4 length")
        << Stun::message(Stun::BindingSuccess, Id,
                         Stun::attribute(Stun::XorMappedAddress, QByteArray::fromHex("00020000") + QByteArray(4, 'x')))
        << Outcome::Unusable << "" << "malformed XOR-MAPPED-ADDRESS";
    QTest::newRow("unknown family") << Stun::message(Stun::BindingSuccess, Id,
                                                     Stun::attribute(Stun::XorMappedAddress,
                                                                     QByteArray::fromHex("000300000000000000")))
                                    << Outcome::Unusable << "" << "malformed XOR-MAPPED-ADDRESS";
    QTest::newRow("unknown comprehension-required attribute")
        << Stun::message(Stun::BindingSuccess, Id, good + Stun::attribute(0x7F01, "x")) << Outcome::Unusable << ""
        << "unknown comprehension-required attribute 0x7f01";
    QTest::newRow("wrong FINGERPRINT")
        << Stun::message(Stun::BindingSuccess, Id, good + Stun::attribute(Stun::Fingerprint, QByteArray(4, '\0')))
        << Outcome::Unusable << "" << "wrong FINGERPRINT";
    QTest::newRow("attribute runs past the end")
        << Stun::message(Stun::BindingSuccess, Id, QByteArray::fromHex("0020000c00010000")) << Outcome::Unusable << ""
        << "a STUN attribute runs past the message";
    QTest::newRow("error 420") << Stun::message(Stun::BindingError, Id, errorCode(420, "Unknown Attribute"))
                               << Outcome::Error << "" << "Unknown Attribute";
    QTest::newRow("error without ERROR-CODE") << Stun::message(Stun::BindingError, Id, {}) << Outcome::Error << ""
                                              << "error response without ERROR-CODE";
    QTest::newRow("a request, not a response") << Stun::bindingRequest(Id) << Outcome::NotOurs << ""
                                               << "not a Binding response";
    QByteArray cookie = Stun::message(Stun::BindingSuccess, Id, good);
    cookie[4] = 0x22;
    QTest::newRow("no magic cookie (RFC 3489)") << cookie << Outcome::NotOurs << "" << "no STUN magic cookie";
    QByteArray length = Stun::message(Stun::BindingSuccess, Id, good);
    length[3] = char(length.at(3) + 4);
    QTest::newRow("length beyond the datagram") << length << Outcome::NotOurs << ""
                                                << "STUN length does not match the datagram";
    QTest::newRow("not STUN (leading bits)") << QByteArray::fromHex("c10100002112a442") + Id << Outcome::NotOurs << ""
                                             << "not a STUN message";
    QTest::newRow("shorter than a header") << QByteArray("hello") << Outcome::NotOurs << ""
                                           << "shorter than a STUN header";
    QTest::newRow("garbage") << QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n") << Outcome::NotOurs << ""
                             << "not a STUN message";
}

void TestStun::craftedReplies()
{
    QFETCH(QByteArray, datagram);
    QFETCH(Outcome, outcome);
    QFETCH(QString, address);
    QFETCH(QString, reason);
    const Stun::BindingReply reply = Stun::readBindingReply(datagram, Id);
    QCOMPARE(reply.outcome, outcome);
    if (outcome == Outcome::Mapped) {
        QCOMPARE(reply.address, QHostAddress(address));
        QCOMPARE(reply.port, quint16(40000));
    }
    if (!reason.isEmpty())
        QCOMPARE(reply.reason, reason);
    if (QByteArray(QTest::currentDataTag()) == "error 420")
        QCOMPARE(reply.errorCode, 420);
}

void TestStun::encodedRepliesReadBack_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");
    QTest::newRow("v4 low port") << "198.18.5.1" << 1;
    QTest::newRow("v4 high port") << "255.254.253.252" << 65535;
    QTest::newRow("v6") << "2a00:1450:4001:82b::200e" << 3478;
    QTest::newRow("v6 all ones") << "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe" << 40000;
}

void TestStun::encodedRepliesReadBack()
{
    QFETCH(QString, address);
    QFETCH(int, port);
    const QByteArray id = Stun::newTransactionId();
    const Stun::BindingReply reply = Stun::readBindingReply(
        Stun::message(Stun::BindingSuccess, id, xorMapped(QHostAddress(address), quint16(port), id), true), id);
    QCOMPARE(reply.outcome, Outcome::Mapped);
    QCOMPARE(reply.address, QHostAddress(address));
    QCOMPARE(reply.port, quint16(port));
}

void TestStun::retransmitsAsTheRfcSays()
{
    VirtualScheduler scheduler;
    StunClient client(scheduler);
    StunResponder server;
    QSignalSpy failed(&client, &StunClient::failed);
    client.lookup({server.hostPort()});
    QTRY_COMPARE(server.requests.size(), 1);
    // RTO 500 ms, doubling: requests at 0, 0.5, 1.5, 3.5 and 7.5 s.
    const QList<qint64> sends = {500, 1500, 3500, 7500};
    for (int i = 0; i < sends.size(); ++i) {
        scheduler.advance(sends.at(i) - 1 - scheduler.elapsed());
        QTest::qWait(20);
        QCOMPARE(server.requests.size(), i + 1);
        scheduler.advance(1);
        QTRY_COMPARE(server.requests.size(), i + 2);
    }
    // Every retransmission is the same transaction.
    for (const QByteArray &request : std::as_const(server.requests))
        QCOMPARE(request, server.requests.first());
    QCOMPARE(client.retransmission().totalMs(), 11500);
    // After the last one, Rm (8) times the first RTO.
    scheduler.advance(11499 - scheduler.elapsed());
    scheduler.runPending();
    QCOMPARE(failed.size(), 0);
    QVERIFY(client.isBusy());
    scheduler.advance(1);
    scheduler.runPending();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), server.hostPort() + QStringLiteral(": no answer"));
    QCOMPARE(server.requests.size(), 5);
    QVERIFY(!client.isBusy());
}

void TestStun::silentServersFailInTurn()
{
    VirtualScheduler scheduler;
    StunClient client(scheduler);
    StunResponder first;
    StunResponder second;
    StunResponder third;
    third.answer = StunResponder::mapping(Public4, 4242);
    QSignalSpy found(&client, &StunClient::found);
    client.lookup({first.hostPort(), second.hostPort(), third.hostPort()});
    QTRY_COMPARE(first.requests.size(), 1);
    QCOMPARE(second.requests.size(), 0);
    scheduler.advance(11500);
    QTRY_COMPARE(second.requests.size(), 1);
    QCOMPARE(first.requests.size(), 5);
    scheduler.advance(11500);
    QTRY_VERIFY((scheduler.runPending(), found.size() == 1));
    QCOMPARE(found.first().at(0).value<QHostAddress>(), Public4);
    QCOMPARE(found.first().at(1).value<quint16>(), quint16(4242));
    QCOMPARE(found.first().at(2).toString(), third.hostPort());
    QCOMPARE(third.requests.size(), 1);
}

void TestStun::strayRepliesAreDroppedAndTheWaitGoesOn_data()
{
    QTest::addColumn<QByteArray>("stray");
    QTest::newRow("wrong transaction id")
        << Stun::message(Stun::BindingSuccess, QByteArray(12, 'z'), xorMapped(QHostAddress("198.51.100.66"), 1,
                                                                              QByteArray(12, 'z')));
    QTest::newRow("garbage") << QByteArray("this is not STUN at all");
    QTest::newRow("RFC 3489 reply without the cookie") << QByteArray::fromHex("0101000000000000") + QByteArray(12, 'q');
}

void TestStun::strayRepliesAreDroppedAndTheWaitGoesOn()
{
    QFETCH(QByteArray, stray);
    VirtualScheduler scheduler;
    StunClient client(scheduler);
    StunResponder server;
    // The first request is answered with the stray datagram, the second
    // properly.
    server.answer = [&](const QByteArray &id, const QHostAddress &from, quint16 port) {
        if (server.requests.size() == 1)
            return stray;
        // The request went over IPv4: so does the mapping.
        return StunResponder::mapping(Public4, 5000)(id, from, port);
    };
    QSignalSpy found(&client, &StunClient::found);
    QSignalSpy failed(&client, &StunClient::failed);
    client.lookup({server.hostPort()});
    QTRY_COMPARE(server.requests.size(), 1);
    QTest::qWait(50);
    scheduler.runPending();
    QCOMPARE(found.size() + failed.size(), 0);
    QVERIFY(client.isBusy());
    scheduler.advance(500);
    QTRY_VERIFY((scheduler.runPending(), found.size() == 1));
    QCOMPARE(found.first().first().value<QHostAddress>(), Public4);
    QCOMPARE(failed.size(), 0);
}

void TestStun::unusableReplyMovesToTheNextServer_data()
{
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no XOR-MAPPED-ADDRESS") << plainMapped(Public4, 1) << false
                                           << "no XOR-MAPPED-ADDRESS in the response";
    QTest::newRow("unknown required attribute") << xorMapped(Public4, 1) + Stun::attribute(0x0042, "x") << false
                                                << "unknown comprehension-required attribute 0x0042";
    QTest::newRow("error 500") << errorCode(500, "Server Error") << true << "error 500 Server Error";
    const QString v6ForV4 = QStringLiteral("XOR-MAPPED-ADDRESS of the IPv6 family for a request sent over IPv4");
    QTest::newRow("IPv6 family for an IPv4 request") << xorMapped(Public6, 1) << false << v6ForV4;
    QTest::newRow("IPv4-mapped IPv6 for an IPv4 request")
        << xorMapped(QHostAddress(QStringLiteral("::ffff:203.0.113.9")), 1) << false << v6ForV4;
}

void TestStun::unusableReplyMovesToTheNextServer()
{
    QFETCH(QByteArray, attributes);
    QFETCH(bool, error);
    QFETCH(QString, reason);
    VirtualScheduler scheduler;
    StunClient client(scheduler);
    StunResponder bad;
    bad.answer = [&](const QByteArray &id, const QHostAddress &, quint16) {
        // The attributes were made for the fixed id; an XOR address is
        // made anew for the real one.
        QByteArray a = attributes;
        if (a.startsWith(xorMapped(Public4, 1)))
            a.replace(0, 12, xorMapped(Public4, 1, id));
        if (a.size() == 24 && a.startsWith(Stun::attribute(Stun::XorMappedAddress, {}).left(2))) {
            // An IPv6 value: read back with the fixed id, encoded for the real one.
            const Stun::BindingReply fixed = Stun::readBindingReply(Stun::message(Stun::BindingSuccess, Id, a), Id);
            a = xorMapped(fixed.address, 1, id);
        }
        return Stun::message(error ? Stun::BindingError : Stun::BindingSuccess, id, a);
    };
    StunResponder good;
    good.answer = StunResponder::mapping(Public4, 7);
    QSignalSpy found(&client, &StunClient::found);
    client.lookup({bad.hostPort(), good.hostPort()});
    // No waiting for a retransmission: the next server is asked at once.
    QTRY_COMPARE(good.requests.size(), 1);
    QCOMPARE(scheduler.elapsed(), 0);
    QCOMPARE(bad.requests.size(), 1);
    QTRY_VERIFY((scheduler.runPending(), found.size() == 1));
    QCOMPARE(found.first().at(2).toString(), good.hostPort());

    // With no second server the reason is reported.
    StunClient alone(scheduler);
    QSignalSpy failed(&alone, &StunClient::failed);
    alone.lookup({bad.hostPort()});
    QTRY_VERIFY((scheduler.runPending(), failed.size() == 1));
    QCOMPARE(failed.first().first().toString(), bad.hostPort() + QStringLiteral(": ") + reason);
}

void TestStun::replyFromAnotherPortIsIgnored()
{
    VirtualScheduler scheduler;
    StunClient client(scheduler);
    StunResponder server;
    StunResponder impostor;
    // The impostor answers in the server's place, from its own port.
    server.answer = [&](const QByteArray &id, const QHostAddress &from, quint16 port) {
        QUdpSocket relay;
        relay.bind(QHostAddress::LocalHost, 0);
        relay.writeDatagram(StunResponder::mapping(QHostAddress("198.51.100.99"), 1)(id, from, port), from, port);
        return QByteArray();
    };
    QSignalSpy found(&client, &StunClient::found);
    QSignalSpy failed(&client, &StunClient::failed);
    client.lookup({server.hostPort()});
    QTRY_COMPARE(server.requests.size(), 1);
    QTest::qWait(100);
    scheduler.runPending();
    QCOMPARE(found.size(), 0);
    scheduler.advance(11500);
    QTRY_VERIFY((scheduler.runPending(), failed.size() == 1));
    QCOMPARE(found.size(), 0);
    QCOMPARE(failed.first().first().toString(), server.hostPort() + QStringLiteral(": no answer"));
}

void TestStun::cancelReportsNothing()
{
    VirtualScheduler scheduler;
    StunClient client(scheduler);
    StunResponder server;
    server.answer = StunResponder::mapping(Public4);
    QSignalSpy found(&client, &StunClient::found);
    QSignalSpy failed(&client, &StunClient::failed);
    client.lookup({server.hostPort()});
    QTRY_COMPARE(server.requests.size(), 1);
    client.cancel();
    QTest::qWait(100);
    scheduler.advance(20000);
    QCOMPARE(found.size() + failed.size(), 0);
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(!client.isBusy());
}

void TestStun::badServerTextsFail_data()
{
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<QString>("reason");
    QTest::newRow("none") << QStringList() << "no STUN server given";
    QTest::newRow("bad port") << QStringList{"127.0.0.1:99999"} << "127.0.0.1:99999: Invalid port in host";
    QTest::newRow("scheme") << QStringList{"stun://127.0.0.1"} << "stun://127.0.0.1: Unsupported scheme in host \"stun\"";
}

void TestStun::badServerTextsFail()
{
    QFETCH(QStringList, servers);
    QFETCH(QString, reason);
    VirtualScheduler scheduler;
    StunClient client(scheduler);
    QSignalSpy failed(&client, &StunClient::failed);
    client.lookup(servers);
    scheduler.runPending();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), reason);
}

void TestStun::coturnMapsTheRequestsSource_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("address");
    QTest::newRow("IPv4") << "127.0.0.1" << "127.0.0.1";
    QTest::newRow("IPv6") << "[::1]" << "::1";
}

void TestStun::coturnMapsTheRequestsSource()
{
    QFETCH(QString, host);
    QFETCH(QString, address);
    const PeerInfo info = PeerInfo::load(QStringLiteral("coturn"));
    QVERIFY2(info.isValid(), qPrintable(info.error));
    VirtualScheduler scheduler;
    StunClient client(scheduler);
    QSignalSpy found(&client, &StunClient::found);
    QSignalSpy failed(&client, &StunClient::failed);
    const QString server = host + QStringLiteral(":%1").arg(info.port());
    client.lookup({server});
    // coturn answers the first request; no time has to pass.
    QTRY_VERIFY((scheduler.runPending(), found.size() + failed.size() == 1));
    QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
    const QHostAddress mapped = found.first().at(0).value<QHostAddress>();
    QCOMPARE(mapped, QHostAddress(address));
    QVERIFY(found.first().at(1).value<quint16>() > 0);
    QCOMPARE(found.first().at(2).toString(), server);
    QCOMPARE(scheduler.elapsed(), 0);
}

QTEST_GUILESS_MAIN(TestStun)
#include "tst_stun.moc"
