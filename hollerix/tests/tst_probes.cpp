/*
 * Runs the real name resolution, TCP connects and ICMP echoes against sockets opened on the
 * loopback interface, so success, refusal and bad names can be produced at will. Items are built
 * by a small helper and handed to the probe one by one, or as a list through the cycle runner,
 * whose commits are collected in order. Where the choice of ICMP socket matters, the echo gets a
 * replacement for the socket call that records each attempt and refuses some. What a user may open
 * differs between machines, so several tests first find out whether an ICMP or IPv6 socket works,
 * and skip if not.
 */
#include "LoopbackSockets.h"

#include "engine/CItem.h"
#include "engine/CItemList.h"
#include "engine/CycleRunner.h"
#include "engine/FileDescriptor.h"
#include "engine/HostResolver.h"
#include "engine/IcmpEcho.h"
#include "engine/SocketProbe.h"

#include <QElapsedTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>

namespace {

// The default port is for items whose port has no bearing on the result, such as echoes and names
// that do not resolve.
CItem target(qint32 kind, const QByteArray &address, qint32 port = 80)
{
    CItem item;
    item.m_nKind = kind;
    item.m_strAddress = address;
    item.m_nPort = port;
    return item;
}

// Anything that is not AF_INET is read as an IPv6 address, so pass only an address the resolver
// has filled in. The buffer is sized for the longer IPv6 text and starts zeroed, so a failed
// conversion gives an empty string and the comparison in the caller fails.
QString addressText(const ResolvedAddress &a)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (a.family() == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(&a.storage)->sin_addr, text, sizeof text);
    else
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(&a.storage)->sin6_addr, text, sizeof text);
    return QString::fromLatin1(text);
}

// Answers by opening a listening port on the IPv6 loopback rather than by looking at settings. The
// socket belongs to a temporary, so it is not held beyond this call.
bool hasIpv6Loopback()
{
    return LoopbackPort::open(true, true).fd.isValid();
}

} // namespace

// Qt Test calls the private slots in the order declared and runs each test once for every row its
// _data slot adds. The class has no fields: every test makes its own probe and sockets, so a test
// can be run alone or moved without affecting the others.
class TestProbes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resolution_data();
    void resolution();
    void numericAddress_data();
    void numericAddress();
    void splitHostPort_data();
    void splitHostPort();
    void connectListening_data();
    void connectListening();
    void connectRefused();
    void connectUnresolvable_data();
    void connectUnresolvable();
    void icmpLoopback_data();
    void icmpLoopback();
    void icmpRequestOnTheWire();
    void icmpReplyMatching_data();
    void icmpReplyMatching();
    void probeLeavesTargetUnchanged();
    void icmpUnavailableReportedOnce();
    void icmpFallsBackToRaw();
    void roundTripTime_data();
    void roundTripTime();
    void probeTimedFromOutside();
    void cycleOpensIcmpSocketsOnce_data();
    void cycleOpensIcmpSocketsOnce();
    void inFlightSameResults_data();
    void inFlightSameResults();
};

void TestProbes::resolution_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QString>("expected"); // empty: nothing found
    QTest::newRow("dotted") << QByteArray("127.0.0.1") << QStringLiteral("127.0.0.1");
    QTest::newRow("documentation address") << QByteArray("192.0.2.1") << QStringLiteral("192.0.2.1");
    QTest::newRow("inet_addr short form") << QByteArray("127.1") << QStringLiteral("127.0.0.1");
    QTest::newRow("inet_addr hex and octal") << QByteArray("0x7f.0.0.010") << QStringLiteral("127.0.0.8");
    QTest::newRow("IPv6 literal") << QByteArray("::1") << QStringLiteral("::1");
    // Not a valid host name, so the resolver refuses it without asking a
    // name server: the tests send nothing off this machine.
    QTest::newRow("unresolvable") << QByteArray("hollerix bad name!") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("embedded NUL") << QByteArray("127.0.0.1\0.invalid", 18) << QString();
}

// An empty expected text means the resolver must return nothing; the optional is dereferenced only
// after it is known to hold an address.
void TestProbes::resolution()
{
    QFETCH(QByteArray, address);
    QFETCH(QString, expected);
    const auto resolved = HostResolver::resolve(address);
    if (expected.isEmpty()) {
        QVERIFY(!resolved);
        return;
    }
    QVERIFY(resolved);
    QCOMPARE(addressText(*resolved), expected);
}

// These rows fix which texts count as numeric, and so need no lookup. A text that only resembles
// an address, such as one with a part above 255, must come out as a name and not as some other
// address.
void TestProbes::numericAddress_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QString>("expected"); // empty: a name, for the resolver
    QTest::newRow("dotted") << QByteArray("127.0.0.1") << QStringLiteral("127.0.0.1");
    QTest::newRow("all zero") << QByteArray("0.0.0.0") << QStringLiteral("0.0.0.0");
    QTest::newRow("all 255") << QByteArray("255.255.255.255") << QStringLiteral("255.255.255.255");
    QTest::newRow("three digits, mixed") << QByteArray("10.200.3.45") << QStringLiteral("10.200.3.45");
    QTest::newRow("part above 255") << QByteArray("1.2.3.256") << QString();
    QTest::newRow("first part above 255") << QByteArray("256.0.0.1") << QString();
    QTest::newRow("four digits") << QByteArray("1234.1.1.1") << QString();
    QTest::newRow("leading zero is octal") << QByteArray("010.0.0.1") << QStringLiteral("8.0.0.1");
    // Octal 0255 is 2*64 + 5*8 + 5 = 173.
    QTest::newRow("octal last part") << QByteArray("1.2.3.0255") << QStringLiteral("1.2.3.173");
    // The leading zero announces octal and 8 is no octal digit, so the whole text is left as a
    // name.
    QTest::newRow("not octal") << QByteArray("1.2.3.08") << QString();
    QTest::newRow("double zero") << QByteArray("00.0.0.0") << QStringLiteral("0.0.0.0");
    // With three parts the last one fills 16 bits: 3 becomes 0.3, hence 1.2.0.3.
    QTest::newRow("three parts") << QByteArray("1.2.3") << QStringLiteral("1.2.0.3");
    QTest::newRow("five parts") << QByteArray("1.2.3.4.5") << QString();
    QTest::newRow("trailing dot") << QByteArray("1.2.3.4.") << QString();
    QTest::newRow("empty part") << QByteArray("1..2.3") << QString();
    // A blank after the address is tolerated, while a letter in the same place, as in the next
    // row, turns the text into a name.
    QTest::newRow("trailing blank") << QByteArray("1.2.3.4 ") << QStringLiteral("1.2.3.4");
    QTest::newRow("trailing letter") << QByteArray("1.2.3.4x") << QString();
    QTest::newRow("hexadecimal") << QByteArray("0x7f.0.0.1") << QStringLiteral("127.0.0.1");
    QTest::newRow("IPv6") << QByteArray("::1") << QStringLiteral("::1");
}

void TestProbes::numericAddress()
{
    QFETCH(QByteArray, host);
    QFETCH(QString, expected);
    // Filled in by resolveNumeric. It is read only when the result is Address; for a name the test
    // makes no claim about its contents.
    ResolvedAddress address;
    const auto numeric = HostResolver::resolveNumeric(host, address);
    if (expected.isEmpty()) {
        QCOMPARE(numeric, HostResolver::Numeric::Name);
        return;
    }
    QCOMPARE(numeric, HostResolver::Numeric::Address);
    QCOMPARE(addressText(address), expected);
}

// When no port can be split off, the host must come back exactly as it was given, with its
// brackets or its colon, so that nothing of the user's text is lost.
void TestProbes::splitHostPort_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port"); // -1: none
    QTest::newRow("plain") << QByteArray("example.org") << QByteArray("example.org") << -1;
    QTest::newRow("host:port") << QByteArray("example.org:8080") << QByteArray("example.org") << 8080;
    QTest::newRow("ipv4:port") << QByteArray("127.0.0.1:25") << QByteArray("127.0.0.1") << 25;
    // Splitting at the last colon without further thought would give host ":" and port 1, so an
    // address with several colons and no brackets has to stay whole.
    QTest::newRow("bare IPv6") << QByteArray("::1") << QByteArray("::1") << -1;
    QTest::newRow("bracketed IPv6 with port") << QByteArray("[::1]:443") << QByteArray("::1") << 443;
    QTest::newRow("bracketed IPv6 without port") << QByteArray("[::1]") << QByteArray("[::1]") << -1;
    // One more than the largest 16-bit port, 65535.
    QTest::newRow("port too large") << QByteArray("host:65536") << QByteArray("host:65536") << -1;
    QTest::newRow("not a number") << QByteArray("host:http") << QByteArray("host:http") << -1;
    QTest::newRow("empty port") << QByteArray("host:") << QByteArray("host:") << -1;
}

void TestProbes::splitHostPort()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, host);
    QFETCH(int, port);
    const auto split = HostResolver::splitHostPort(address);
    QCOMPARE(split.host, host);
    // The missing port is turned into -1, which no row uses as a real port, so absent and present
    // can be compared in one line.
    QCOMPARE(split.port ? int(*split.port) : -1, port);
}

// The offset makes the item's own port differ from the one listened on, which shows which port the
// probe really uses.
void TestProbes::connectListening_data()
{
    QTest::addColumn<bool>("v6");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("portOffset"); // added to the listening port
    QTest::addColumn<bool>("portInAddress");
    QTest::newRow("IPv4") << false << QByteArray("127.0.0.1") << 0 << false;
    // Adding 65536 leaves the low 16 bits alone: for a server on port 40000 the item says 105536,
    // and 105536 - 65536 is 40000 again.
    QTest::newRow("low 16 bits of the port") << false << QByteArray("127.0.0.1") << 65536 << false;
    QTest::newRow("name") << false << QByteArray("localhost") << 0 << false;
    // The item's port is off by one here and the right one is in the address, so the connection
    // arrives only if the port in the address takes precedence.
    QTest::newRow("port in the address") << false << QByteArray("127.0.0.1") << 1 << true;
    QTest::newRow("IPv6") << true << QByteArray("::1") << 0 << false;
}

// No server thread is needed: the kernel completes the handshake for a listening socket, and the
// finished connection waits until accept() is called. The accept comes after the check has
// succeeded, so it finds that connection instead of blocking.
void TestProbes::connectListening()
{
    QFETCH(bool, v6);
    QFETCH(QByteArray, address);
    QFETCH(int, portOffset);
    QFETCH(bool, portInAddress);
    if (v6 && !hasIpv6Loopback())
        QSKIP("no IPv6 loopback");
    LoopbackPort server = LoopbackPort::open(true, v6);
    QVERIFY(server.fd.isValid());
    if (address == "localhost" && !HostResolver::resolve("localhost"))
        QSKIP("localhost does not resolve");
    // The name may lead to ::1 first, where the IPv4 server would not be reached. The server is
    // then replaced by one on the IPv6 loopback, before its port is copied into the item.
    if (address == "localhost" && HostResolver::resolve("localhost")->family() == AF_INET6)
        server = LoopbackPort::open(true, true);

    CItem item = target(CItem::kindConnect, address, server.port + portOffset);
    if (portInAddress)
        item.m_strAddress += ':' + QByteArray::number(server.port);
    QCOMPARE(SocketProbe().check(item), true);

    // The probe connected, sent nothing and closed: the accepted connection
    // is at its end straight away.
    FileDescriptor accepted(::accept(server.fd.get(), nullptr, nullptr));
    QVERIFY(accepted.isValid());
    pollfd pfd{accepted.get(), POLLIN, 0};
    // Waiting with a limit makes a connection left open fail the test after 5 s instead of hanging
    // it in recv(). Both data and the end of the stream wake poll(); only the end makes recv()
    // return 0.
    QCOMPARE(::poll(&pfd, 1, 5000), 1);
    char byte;
    QCOMPARE(::recv(accepted.get(), &byte, 1, 0), ssize_t(0));
}

// The refusing port stays held by its descriptor for the whole test. The time limit matters as
// much as the result, since a connect that ran into a time-out would return false as well.
void TestProbes::connectRefused()
{
    const LoopbackPort closed = LoopbackPort::open(false);
    QVERIFY(closed.fd.isValid());
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(SocketProbe().check(target(CItem::kindConnect, "127.0.0.1", closed.port)), false);
    // Refused at once, not after a connect timeout.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
}

void TestProbes::connectUnresolvable_data()
{
    QTest::addColumn<qint32>("kind");
    QTest::newRow("connect") << qint32(CItem::kindConnect);
    QTest::newRow("icmp") << qint32(CItem::kindIcmp);
}

// The same bad name goes through both kinds of probe, as each has to give up when the resolver
// finds nothing. The limit of 5 s is half the echo's time-out, so a probe that waited for a reply
// would be noticed.
void TestProbes::connectUnresolvable()
{
    QFETCH(qint32, kind);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(SocketProbe().check(target(kind, "hollerix bad name!")), false);
    // No echo is sent, so the 10 s reply timeout never comes into play.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

void TestProbes::icmpLoopback_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("127.0.0.1") << QByteArray("127.0.0.1");
    QTest::newRow("127.0.0.2") << QByteArray("127.0.0.2");
    QTest::newRow("localhost") << QByteArray("localhost");
    QTest::newRow("::1") << QByteArray("::1");
}

// An echo is first sent directly, because its result tells a missing permission from a missing
// reply, while check() gives false for both. Only the first is a reason to skip; after that, no
// reply is a failure.
void TestProbes::icmpLoopback()
{
    QFETCH(QByteArray, address);
    if (address == "::1" && !hasIpv6Loopback())
        QSKIP("no IPv6 loopback");
    const auto resolved = HostResolver::resolve(address);
    QVERIFY(resolved);
    const IcmpEcho echo;
    const auto result = echo.echo(*resolved);
    if (result.socketKind == IcmpEcho::SocketKind::None)
        QSKIP("this user may open no ICMP socket");
    QVERIFY(result.replied);
    QCOMPARE(SocketProbe().check(target(CItem::kindIcmp, address, 9)), true);
}

// The watcher must be open before the probe runs, since a raw socket receives only what arrives
// after it was made. It also gets other ICMP traffic of the machine, so packets are read until the
// request turns up or a full second passes without any.
void TestProbes::icmpRequestOnTheWire()
{
    FileDescriptor watcher(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (!watcher.isValid())
        QSKIP("watching ICMP needs a raw socket");
    QCOMPARE(SocketProbe().check(target(CItem::kindIcmp, "127.0.0.1")), true);

    // The raw watcher sees the request go out on loopback: type 8, and the
    // 10-byte payload "Hi there!" with its NUL.
    bool seen = false;
    quint8 buffer[1500];
    pollfd pfd{watcher.get(), POLLIN, 0};
    while (!seen && ::poll(&pfd, 1, 1000) == 1) {
        const ssize_t n = ::recv(watcher.get(), buffer, sizeof buffer, 0);
        if (n < 20)
            continue;
        // The low four bits of the first byte give the IP header's length in 32-bit words: 0x45
        // means 5 words, 20 bytes. The request then has 20 + 18 = 38 bytes, 8 of ICMP header and
        // 10 of payload. The reply is equally long, but its type is 0.
        const size_t ip = size_t(buffer[0] & 0x0F) * 4;
        if (size_t(n) == ip + 18 && buffer[ip] == 8
            && QByteArray(reinterpret_cast<const char *>(buffer + ip + 8), 10) == IcmpEcho::payload())
            seen = true;
    }
    QVERIFY(seen);
    QCOMPARE(IcmpEcho::payload(), QByteArray("Hi there!\0", 10));
}

// Each row that must not match differs from the good reply in one respect, so a failing row names
// the check that was lost. The checksum field holds ffff even in the rows that match: matching
// does not depend on it.
void TestProbes::icmpReplyMatching_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("withIpHeader");
    QTest::addColumn<bool>("v6");
    QTest::addColumn<bool>("matches");
    // Our request: identifier 0x1234, sequence 0x0042.
    const QByteArray reply = QByteArray::fromHex("0000ffff12340042") + IcmpEcho::payload();
    const QByteArray ipHeader = QByteArray::fromHex("45000026000000004001000007f000017f000001");
    // The header length here is 6 words, 24 bytes, with four bytes of options at the end. Skipping
    // a fixed 20 bytes would take the options for the start of the ICMP message.
    const QByteArray ipWithOptions = QByteArray::fromHex("4600002a0000000040010000" "7f0000017f000001" "01010101");
    QTest::newRow("reply") << reply << false << false << true;
    QTest::newRow("reply behind IP header") << (ipHeader + reply) << true << false << true;
    QTest::newRow("reply behind IP header with options") << (ipWithOptions + reply) << true << false << true;
    QTest::newRow("another program's identifier")
        << (QByteArray::fromHex("0000ffff43210042") + IcmpEcho::payload()) << false << false << false;
    QTest::newRow("an earlier sequence") << (QByteArray::fromHex("0000ffff12340041") + IcmpEcho::payload()) << false
                                         << false << false;
    // On loopback a raw socket can receive the request itself, with the same identifier and
    // sequence as its reply. Only the type, 8 instead of 0, tells them apart.
    QTest::newRow("our own request") << (QByteArray::fromHex("0800ffff12340042") + IcmpEcho::payload()) << false
                                     << false << false;
    QTest::newRow("destination unreachable") << QByteArray::fromHex("0301ffff00000000") << false << false << false;
    // Six bytes: the data ends before the sequence number, which must not be read from beyond the
    // end.
    QTest::newRow("truncated") << QByteArray::fromHex("0000ffff1234") << false << false << false;
    QTest::newRow("truncated IP header") << ipHeader.left(12) << true << false << false;
    // ICMPv6 numbers its messages differently: an echo reply is type 129, 0x81, so type 0 must not
    // pass there, as the last row shows.
    QTest::newRow("ICMPv6 reply") << (QByteArray::fromHex("8100ffff12340042") + IcmpEcho::payload()) << false << true
                                  << true;
    QTest::newRow("ICMPv4 type on ICMPv6") << reply << false << true << false;
}

void TestProbes::icmpReplyMatching()
{
    QFETCH(QByteArray, packet);
    QFETCH(bool, withIpHeader);
    QFETCH(bool, v6);
    QFETCH(bool, matches);
    QCOMPARE(IcmpEcho::isMatchingReply(reinterpret_cast<const quint8 *>(packet.constData()), size_t(packet.size()),
                                       withIpHeader, v6, 0x1234, 0x0042),
             matches);
}

// The four items take the probe through a connection made, one refused, an echo and a name that
// does not resolve. The results are not compared, so the test also runs where no ICMP socket may
// be opened.
void TestProbes::probeLeavesTargetUnchanged()
{
    const LoopbackPort server = LoopbackPort::open(true);
    const LoopbackPort closed = LoopbackPort::open(false);
    const QList<CItem> items = {
        target(CItem::kindConnect, "127.0.0.1", server.port),
        target(CItem::kindConnect, "127.0.0.1", closed.port),
        target(CItem::kindIcmp, "127.0.0.1", 1234),
        target(CItem::kindIcmp, "hollerix bad name!", 5),
    };
    SocketProbe probe;
    for (CItem item : items) {
        // A value that is neither 0 nor 1, so that writing either result into the item would show
        // in the comparison.
        item.m_bLastOk = 7;
        const CItem before = item;
        probe.check(item);
        QVERIFY(item == before);
    }
}

// Both checks go through the same probe, since that is where the report is remembered: the second
// echo fails just like the first but adds no report.
void TestProbes::icmpUnavailableReportedOnce()
{
    QStringList reports;
    SocketProbe probe([&reports](const QString &reason) { reports << reason; },
                      IcmpEcho([](int, int, int) {
                          // Fails the way socket() does, with -1 and the reason in errno.
                          errno = EPERM;
                          return -1;
                      }));
    const CItem item = target(CItem::kindIcmp, "127.0.0.1");
    QVERIFY(!probe.check(item));
    QVERIFY(!probe.check(item));
    QCOMPARE(reports.size(), 1);
    QVERIFY(reports.first().contains(QLatin1String("net.ipv4.ping_group_range")));
    // TCP targets are not affected.
    const LoopbackPort server = LoopbackPort::open(true);
    QVERIFY(probe.check(target(CItem::kindConnect, "127.0.0.1", server.port)));
    QCOMPARE(reports.size(), 1);
}

void TestProbes::icmpFallsBackToRaw()
{
    QList<int> typesTried;
    const IcmpEcho echo([&typesTried](int domain, int type, int protocol) {
        // The type argument may also carry flags such as SOCK_CLOEXEC in its higher bits; the mask
        // leaves the bare socket type to compare and record.
        typesTried << (type & 0xF);
        if ((type & 0xF) == SOCK_DGRAM) {
            errno = EACCES;
            return -1;
        }
        return ::socket(domain, type, protocol);
    });
    const auto result = echo.echo(*HostResolver::resolve("127.0.0.1"));
    // The order of attempts is checked before the skip, so it is tested even for a user who may
    // not open the raw socket.
    QCOMPARE(typesTried, QList<int>({SOCK_DGRAM, SOCK_RAW}));
    if (result.socketKind == IcmpEcho::SocketKind::None)
        QSKIP("no raw socket for this user");
    QCOMPARE(result.socketKind, IcmpEcho::SocketKind::Raw);
    QVERIFY(result.replied);
}

// The "%1" in an address is replaced by the port once the test has opened one, since the number is
// not known while the rows are made. The unresolvable connect has a listening port too, so its
// failure comes from the name alone.
void TestProbes::roundTripTime_data()
{
    QTest::addColumn<qint32>("kind");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("server"); // 0 none, 1 listening, 2 refusing
    QTest::addColumn<bool>("ok");
    QTest::newRow("listening port") << qint32(CItem::kindConnect) << QByteArray("127.0.0.1") << 1 << true;
    QTest::newRow("port in the address") << qint32(CItem::kindConnect) << QByteArray("127.0.0.1:%1") << 1 << true;
    QTest::newRow("refused port") << qint32(CItem::kindConnect) << QByteArray("127.0.0.1") << 2 << false;
    QTest::newRow("echo") << qint32(CItem::kindIcmp) << QByteArray("127.0.0.1") << 0 << true;
    QTest::newRow("unresolvable connect") << qint32(CItem::kindConnect) << QByteArray("hollerix bad name!") << 1
                                          << false;
    QTest::newRow("unresolvable echo") << qint32(CItem::kindIcmp) << QByteArray("hollerix bad name!") << 0 << false;
}

// Every probe that succeeds says how long the answer took; one that fails
// has no time. The time lies within the call.
void TestProbes::roundTripTime()
{
    QFETCH(qint32, kind);
    QFETCH(QByteArray, address);
    QFETCH(int, server);
    QFETCH(bool, ok);
    // Only server 1 listens; for 0 and 2 the port is one that refuses.
    const LoopbackPort port = LoopbackPort::open(server == 1);
    CItem item = target(kind, address.replace("%1", QByteArray::number(port.port)), port.port);
    if (kind == CItem::kindIcmp && ok
        && IcmpEcho().echo(*HostResolver::resolve("127.0.0.1")).socketKind == IcmpEcho::SocketKind::None)
        QSKIP("this user may open no ICMP socket");

    SocketProbe probe;
    QElapsedTimer clock;
    clock.start();
    const ProbeOutcome outcome = probe.probe(item);
    // This clock starts before the probe and is read after it, so it bounds the time the probe
    // reports. Both are in whole microseconds, and a very quick answer may count as 0, which is
    // why the lower bound includes it.
    const qint64 outerUs = clock.nsecsElapsed() / 1000;
    QCOMPARE(outcome.ok, ok);
    QCOMPARE(outcome.rtt.has_value(), ok);
    if (ok) {
        QVERIFY(outcome.rtt->count() >= 0);
        QVERIFY2(outcome.rtt->count() <= outerUs,
                 qPrintable(QStringLiteral("%1 > %2").arg(outcome.rtt->count()).arg(outerUs)));
    }
    // check() is the same probe without the time.
    QCOMPARE(probe.check(item), ok);
}

// A probe that only knows success or failure is timed around its check.
void TestProbes::probeTimedFromOutside()
{
    // Overrides check() alone, so the probe() called below is the one ITargetProbe supplies. It
    // has to call check(), measure around it, and leave the time out when the answer is false.
    struct Plain final : ITargetProbe
    {
        bool answer = true;
        bool check(const CItem &) override { return answer; }
    } plain;
    const CItem item = target(CItem::kindConnect, "h");
    QElapsedTimer clock;
    clock.start();
    const ProbeOutcome up = plain.probe(item);
    const qint64 outerUs = clock.nsecsElapsed() / 1000;
    QVERIFY(up.ok);
    QVERIFY(up.rtt && up.rtt->count() >= 0 && up.rtt->count() <= outerUs);
    plain.answer = false;
    const ProbeOutcome down = plain.probe(item);
    QVERIFY(!down.ok);
    QVERIFY(!down.rtt);
}

namespace {

// One cycle of the real probe over the targets; the results in the order
// committed.
QList<QPair<QByteArray, bool>> runCycle(ITargetProbe &probe, const std::vector<CItem> &targets, int inFlight)
{
    QList<QPair<QByteArray, bool>> results;
    // The settings hold only a pointer to this value, so it has to live until run() has returned.
    // Logging is off, so these cycles need no log file.
    const std::atomic<qint32> logMode{CItemList::logNever};
    CycleRunner::Settings settings;
    settings.inFlight = inFlight;
    settings.logMode = &logMode;
    settings.clock = &CheckLog::localNow;
    CycleRunner::Hooks hooks;
    // The index is the target's position in the list. Storing the address beside the result lets
    // callers see the order of the commits and not just the outcomes.
    hooks.commit = [&](size_t index, const ProbeOutcome &outcome) {
        results << qMakePair(targets[index].m_strAddress, outcome.ok);
        return true;
    };
    CycleRunner::run(targets, probe, settings, hooks);
    return results;
}

} // namespace

void TestProbes::cycleOpensIcmpSocketsOnce_data()
{
    QTest::addColumn<int>("inFlight");
    QTest::addColumn<bool>("refuseAll");
    QTest::newRow("one at a time") << 1 << false;
    QTest::newRow("eight in flight") << 8 << false;
    QTest::newRow("no ICMP socket at all") << 8 << true;
}

// Which kind of ICMP socket works is found out once in a cycle, and one
// socket serves all its echoes: here the datagram socket is refused, as on
// a machine whose ping_group_range leaves the user out, and the raw one is
// opened once for 30 echoes.
void TestProbes::cycleOpensIcmpSocketsOnce()
{
    QFETCH(int, inFlight);
    QFETCH(bool, refuseAll);
    QList<int> opened;
    QStringList reports;
    SocketProbe probe([&reports](const QString &reason) { reports << reason; },
                      IcmpEcho([&opened, refuseAll](int domain, int type, int protocol) {
                          // Recorded before the decision to refuse, so refused attempts count as
                          // well.
                          opened << (type & 0xF);
                          if ((type & 0xF) == SOCK_DGRAM || refuseAll) {
                              errno = EACCES;
                              return -1;
                          }
                          return ::socket(domain, type, protocol);
                      }));
    const LoopbackPort server = LoopbackPort::open(true);
    std::vector<CItem> targets;
    for (int i = 0; i < 30; ++i) {
        targets.push_back(target(CItem::kindIcmp, "127.0.0." + QByteArray::number(1 + i % 5)));
        if (i % 10 == 0)
            targets.push_back(target(CItem::kindConnect, "127.0.0.1", server.port));
    }
    const auto results = runCycle(probe, targets, inFlight);
    // Two attempts for 30 echoes, whatever the number in flight. The same holds when both are
    // refused: the cycle remembers that there is no socket and does not try again for the next
    // echo.
    QCOMPARE(opened, QList<int>({SOCK_DGRAM, SOCK_RAW}));
    QCOMPARE(results.size(), int(targets.size()));
    if (refuseAll) {
        QCOMPARE(reports.size(), 1);
    } else {
        // The probe's raw socket fails for an unprivileged user, and its echoes with it, so the
        // remaining comparisons make sense only if one can be opened here.
        FileDescriptor raw(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
        if (!raw.isValid())
            QSKIP("no raw socket for this user");
        QVERIFY(reports.isEmpty());
    }
    for (int i = 0; i < results.size(); ++i) {
        const bool icmp = targets[size_t(i)].isIcmp();
        QCOMPARE(results.at(i).first, targets[size_t(i)].m_strAddress);
        // A connect succeeds in every row; an echo fails only when its sockets are refused.
        QCOMPARE(results.at(i).second, !(icmp && refuseAll));
    }
    // A second cycle finds out again.
    runCycle(probe, targets, inFlight);
    // Two attempts from each cycle: the kind that worked is not carried over to the next one, so a
    // change of permissions between cycles can take effect.
    QCOMPARE(opened.size(), 4);
}

void TestProbes::inFlightSameResults_data()
{
    QTest::addColumn<int>("inFlight");
    QTest::newRow("2") << 2;
    QTest::newRow("16") << 16;
    QTest::newRow("the most") << CycleRunner::maxInFlight;
}

// The real probes with many in flight give what they give one at a time, in
// list order: listening and closed ports, echoes, a name looked up on a
// thread, a name that resolves to nothing.
void TestProbes::inFlightSameResults()
{
    QFETCH(int, inFlight);
    // Nothing is accepted until both cycles are over, so the finished connections of both wait at
    // this port together.
    const LoopbackPort server = LoopbackPort::open(true, false, 512);
    const LoopbackPort closed = LoopbackPort::open(false);
    QVERIFY(server.fd.isValid() && closed.fd.isValid());
    // Without permission for ICMP the echoes are expected to fail instead of the test being
    // skipped; the comparison of the two cycles is still worth making.
    const bool icmp = IcmpEcho().echo(*HostResolver::resolve("127.0.0.1")).replied;
    // The server listens on the IPv4 loopback only, so the name is used only if it leads there;
    // otherwise the numeric address takes its place and the expected result stays the same.
    const bool named = HostResolver::resolve("localhost") && HostResolver::resolve("localhost")->family() == AF_INET;
    std::vector<CItem> targets;
    QList<bool> expected;
    for (int i = 0; i < 40; ++i) {
        switch (i % 5) {
        case 0:
            targets.push_back(target(CItem::kindConnect, "127.0.0.1", server.port));
            expected << true;
            break;
        case 1:
            targets.push_back(target(CItem::kindConnect, "127.0.0.1", closed.port));
            expected << false;
            break;
        case 2:
            targets.push_back(target(CItem::kindIcmp, "127.0.0." + QByteArray::number(1 + i)));
            expected << icmp;
            break;
        case 3:
            targets.push_back(target(CItem::kindConnect, named ? "localhost" : "127.0.0.1", server.port));
            expected << true;
            break;
        case 4:
            // The values of i that get here are 4, 9, 14 and so on, even and odd in turn, so the
            // bad name is tried four times as a connect and four times as an echo.
            targets.push_back(target(i % 2 ? CItem::kindIcmp : CItem::kindConnect, "hollerix bad name!"));
            expected << false;
            break;
        }
    }
    SocketProbe probe([](const QString &) {});
    const auto one = runCycle(probe, targets, 1);
    const auto many = runCycle(probe, targets, inFlight);
    // Compares addresses as well as results, so a commit out of list order fails here even if the
    // outcomes happen to agree.
    QCOMPARE(many, one);
    QCOMPARE(one.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(one.at(i).second, expected.at(i));
    // Everything the probes accepted was closed again.
    int accepted = 0;
    for (;;) {
        pollfd pfd{server.fd.get(), POLLIN, 0};
        // A time-out of 0 takes what is already waiting and ends the loop at once when nothing is
        // left.
        if (::poll(&pfd, 1, 0) != 1)
            break;
        FileDescriptor c(::accept(server.fd.get(), nullptr, nullptr));
        char byte;
        QCOMPARE(::recv(c.get(), &byte, 1, 0), ssize_t(0));
        ++accepted;
    }
    // Cases 0 and 3 each occur 8 times in 40 targets, so a cycle makes 16 connections and the two
    // cycles 32. A higher count would mean that some target was connected to twice.
    QCOMPARE(accepted, 2 * 16);
}

// Supplies a main() with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestProbes)
#include "tst_probes.moc"
