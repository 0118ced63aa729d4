// The DNS names component against real peers: RFC 2136 updates signed
// with TSIG against BIND's named (each result read back with dig), the
// dyndns2 protocol against a scripted provider (peers/dyndns.py) that
// records every request; and what a reply in between can do to either.

#include "DynDns2Reply.h"
#include "PeerInfo.h"
#include "QtDnsNameClient.h"

#include "fakes/VirtualScheduler.h"

#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

// The data tables keep the expected kind in a column, and addColumn and QFETCH go through
// QVariant, so the enum has to be known as a meta type.
Q_DECLARE_METATYPE(DnsNameOutcome::Kind)

namespace {

// Gives what +short prints, one record a line, without the newline at the end. A name without such
// a record gives an empty string, and two records give two lines, so a comparison with a single
// address also shows that no older record is left beside it.
QString dig(int port, const QString &name, const char *type)
{
    QProcess p;
    p.start(QStringLiteral("dig"), {QStringLiteral("@127.0.0.1"), QStringLiteral("-p"), QString::number(port), name,
                                    QLatin1String(type), QStringLiteral("+short")});
    p.waitForFinished(10000);
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

// A go-between on loopback in front of named, changing what passes.
class DnsGoBetween : public QObject
{
public:
    // BadMac and Unsigned let the update reach named and change the reply on its way back.
    // Truncated, Garbage and Silent are dealt with on the client's side, so named sees nothing of
    // what came by UDP.
    enum class Mode { BadMac, Unsigned, Truncated, Garbage, Silent };

    DnsGoBetween(Mode mode, quint16 serverPort)
        : m_mode(mode)
        , m_serverPort(serverPort)
    {
        // One port for both, as a name server has.
        for (int attempt = 0; attempt < 50; ++attempt) {
            // Port 0 lets the system pick a free TCP port, and UDP then has to get the same
            // number. Another program may hold that one for UDP, so the TCP server is closed
            // again, as it cannot listen anew while it listens, and the next of up to 50 attempts
            // gets a new number.
            if (!m_tcp.listen(QHostAddress::LocalHost, 0))
                continue;
            if (m_udp.bind(QHostAddress::LocalHost, m_tcp.serverPort()))
                break;
            m_tcp.close();
        }
        // Connecting by member pointers works without Q_OBJECT, so this class needs no moc run of
        // its own.
        connect(&m_udp, &QUdpSocket::readyRead, this, &DnsGoBetween::onClientDatagram);
        connect(&m_upstream, &QUdpSocket::readyRead, this, &DnsGoBetween::onServerDatagram);
        connect(&m_tcp, &QTcpServer::newConnection, this, &DnsGoBetween::onTcpClient);
        // A second socket with its own port faces named. Replies from the server arrive here and
        // cannot be mixed up with datagrams from the client, which come in on m_udp.
        m_upstream.bind(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return m_udp.localPort(); }
    // Counted up in onTcpClient(). The test reads it while the update runs, to stop virtual time
    // once the client has turned to TCP, and afterwards to see which way the update went.
    int tcpClients = 0;

private:
    void onClientDatagram()
    {
        while (m_udp.hasPendingDatagrams()) {
            QByteArray d(int(m_udp.pendingDatagramSize()), 0);
            // The sender is remembered for the reply, which onServerDatagram() sends later. There
            // is one place for it, so the go-between serves one client at a time: a second one
            // would take over the replies meant for the first.
            m_udp.readDatagram(d.data(), d.size(), &m_client, &m_clientPort);
            if (m_mode == Mode::Silent)
                continue;
            if (m_mode == Mode::Garbage) {
                // The length is given because the text starts with a zero byte: without it
                // QByteArray would stop there and the datagram would be empty. The nine bytes are
                // two before the word and the seven of "garbage".
                m_udp.writeDatagram(QByteArray("\x00\x01garbage", 9), m_client, m_clientPort);
                continue;
            }
            if (m_mode == Mode::Truncated) {
                // The header alone, answered with the TC bit: go by TCP.
                QByteArray reply = d.left(12);
                // 0x82 is the QR bit (0x80), which makes the message a reply, and the TC bit
                // (0x02). An UPDATE has opcode 5, so its byte 0x28 becomes 0xAA. The id in the
                // first two bytes stays, since the client matches a reply to its request by it.
                reply[2] = char(quint8(reply[2]) | 0x82);
                // Bytes 4 to 11 are the four record counts. The sections they count were cut off
                // with left(12), so they have to say zero or the header would promise records that
                // are not there.
                for (int i = 4; i < 12; ++i)
                    reply[i] = 0;
                m_udp.writeDatagram(reply, m_client, m_clientPort);
                continue;
            }
            m_upstream.writeDatagram(d, QHostAddress::LocalHost, m_serverPort);
        }
    }
    void onServerDatagram()
    {
        // One readyRead may stand for several datagrams, so the loop reads until none is left.
        // What arrives here are named's replies in the BadMac and Unsigned modes, as
        // onClientDatagram() passes nothing on in the others.
        while (m_upstream.hasPendingDatagrams()) {
            QByteArray d(int(m_upstream.pendingDatagramSize()), 0);
            m_upstream.readDatagram(d.data(), d.size());
            if (m_mode == Mode::BadMac) {
                // The TSIG record ends in the MAC, the original id, the
                // error and an empty other data: a byte of the MAC.
                d[d.size() - 7] = char(d[d.size() - 7] ^ 0x01);
            } else if (m_mode == Mode::Unsigned) {
                // Without its last record (the TSIG one): ARCOUNT 0, cut.
                const int arcount = (quint8(d[10]) << 8) | quint8(d[11]);
                // With a count of one the high byte is zero already, so clearing the low byte is
                // enough. A reply with no additional record, or with more than one, passes
                // unchanged, because the cut takes off everything behind the zone section.
                if (arcount == 1) {
                    d[11] = 0;
                    d = d.left(cutBeforeTsig(d));
                }
            }
            m_udp.writeDatagram(d, m_client, m_clientPort);
        }
    }
    // Where the TSIG record starts: behind the zone section (one question)
    // of an UPDATE reply, which named sends without other records.
    static int cutBeforeTsig(const QByteArray &d)
    {
        // Starts behind the 12 byte header and goes from label to label, each a length byte and
        // that many characters, up to the zero byte that ends the name. Behind it stand type and
        // class, two bytes each. For a zone "a.test" that is 12, 14, 19, and the cut is at 19 + 1
        // + 4 = 24.
        int at = 12;
        while (at < d.size() && d[at] != 0)
            at += 1 + quint8(d[at]);
        return at + 1 + 4;
    }
    // TCP is passed on unchanged in both directions, whatever the mode. That is why an update that
    // turns to TCP gets named's own signed reply and can succeed.
    void onTcpClient()
    {
        ++tcpClients;
        QTcpSocket *client = m_tcp.nextPendingConnection();
        // The socket to the server is a child of the client's socket, so the deleteLater() at the
        // client's disconnect takes both away and with them the two forwarding connections.
        auto *server = new QTcpSocket(client);
        server->connectToHost(QHostAddress::LocalHost, m_serverPort);
        // The client may send before the connection to named stands. QTcpSocket keeps what is
        // written while it connects and sends it afterwards, so nothing of the request is lost.
        connect(client, &QTcpSocket::readyRead, server, [client, server] { server->write(client->readAll()); });
        connect(server, &QTcpSocket::readyRead, client, [client, server] { client->write(server->readAll()); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }

    Mode m_mode;
    quint16 m_serverPort;
    // m_udp faces the client and m_upstream faces named.
    QUdpSocket m_udp;
    QUdpSocket m_upstream;
    QTcpServer m_tcp;
    QHostAddress m_client;
    quint16 m_clientPort = 0;
};

} // namespace

class TestDnsNames : public QObject
{
    Q_OBJECT
private slots:
    void dynDns2Reply_data();
    void dynDns2Reply();
    void rfc2136_data();
    void rfc2136();
    void rfc2136LeavesTheOtherFamily();
    void rfc2136ReplyInBetween_data();
    void rfc2136ReplyInBetween();
    void dynDns2_data();
    void dynDns2();
    void dynDns2BothFamilies_data();
    void dynDns2BothFamilies();
    void dynDns2StalledServerEndsAtTheTimeLimit();
    void dynDns2UntrustedCertificateFails();

private:
    // Runs one update to its end; while advancing() holds, virtual time
    // moves on by advanceMs at a time once the real exchange had a moment.
    DnsNameOutcome run(VirtualScheduler &scheduler, DnsNameClient &client, const DnsNameRequest &request,
                       qint64 advanceMs = 0, const std::function<bool()> &advancing = {});
    DnsNameRequest rfc2136Request(const PeerInfo &info, const QString &name, const char *key = "kx");
    QList<QJsonObject> dynDnsRequests(const PeerInfo &info) const;
};

DnsNameOutcome TestDnsNames::run(VirtualScheduler &scheduler, DnsNameClient &client, const DnsNameRequest &request,
                                 qint64 advanceMs, const std::function<bool()> &advancing)
{
    // The spy has to be there before update(), so that an outcome sent from inside the call,
    // without any network traffic, is seen as well.
    QSignalSpy finished(&client, &DnsNameClient::finished);
    client.update(request);
    QElapsedTimer waited;
    waited.start();
    // Two clocks are at work. The 15 s limit is real time and ends a run that hangs; qWait() lets
    // the sockets work, and the scheduler gets its turn after it. The scheduler's own clock moves
    // only by advance(), so a slow machine does not run into the client's time limits.
    while (finished.isEmpty() && waited.elapsed() < 15000) {
        QTest::qWait(5);
        scheduler.runPending();
        // The first 300 ms of real time leave a true reply the chance to come in before a wait
        // runs out. After that each turn moves the clock by advanceMs while advancing() holds;
        // without such a function it moves on every turn.
        if (advanceMs > 0 && waited.elapsed() > 300 && (!advancing || advancing()))
            scheduler.advance(advanceMs);
    }
    // No outcome and more than one are both taken as a failure of the run. The text matches no
    // reason the tests expect, so a row that expects Failed does not pass by accident.
    if (finished.size() != 1)
        return {DnsNameOutcome::Failed, QStringLiteral("(the test saw no outcome)")};
    return finished.first().first().value<DnsNameOutcome>();
}

DnsNameRequest TestDnsNames::rfc2136Request(const PeerInfo &info, const QString &name, const char *key)
{
    DnsNameRequest r;
    r.protocol = DnsProtocol::Rfc2136;
    r.server = info.hostPort();
    r.names = {name + QLatin1Char('.') + info.text("zone")};
    r.zone = info.text("zone");
    // A key the peer does not list gives an empty object here, and with it an empty algorithm and
    // secret, without an error. The row with an unknown key therefore starts from a listed one and
    // changes the name afterwards.
    const QJsonObject k = info.values.value(QStringLiteral("keys")).toObject().value(QLatin1String(key)).toObject();
    r.keyName = QLatin1String(key);
    r.keyAlgorithm = k.value(QStringLiteral("algorithm")).toString();
    r.keySecret = k.value(QStringLiteral("secret")).toString();
    r.ttl = 120;
    return r;
}

// An empty reason in a row means that only the kind is compared, see dynDns2Reply(). The expected
// reasons carry the name in front when the request had two names, and go without it when it had
// one.
void TestDnsNames::dynDns2Reply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<DnsNameOutcome::Kind>("kind");
    QTest::addColumn<QString>("reason");
    const QStringList one{QStringLiteral("h.example.org")};
    const QStringList two{QStringLiteral("a.example.org"), QStringLiteral("b.example.org")};
    QTest::newRow("good") << QByteArray("good 203.0.113.5\n") << one << DnsNameOutcome::Updated << "good 203.0.113.5";
    QTest::newRow("CRLF") << QByteArray("nochg 203.0.113.5\r\n") << one << DnsNameOutcome::Unchanged
                          << "nochg 203.0.113.5";
    QTest::newRow("badauth") << QByteArray("badauth") << one << DnsNameOutcome::Fatal
                             << "badauth: the login or password was refused";
    QTest::newRow("!donator") << QByteArray("!donator\n") << one << DnsNameOutcome::Fatal
                              << "!donator: the account may not use this kind of update";
    for (const char *code : {"notfqdn", "nohost", "numhost", "abuse", "badagent"})
        QTest::addRow("%s", code) << QByteArray(code) << one << DnsNameOutcome::Fatal << "";
    QTest::newRow("dnserr") << QByteArray("dnserr\n") << one << DnsNameOutcome::ServerTrouble
                            << "dnserr: the provider's DNS failed";
    QTest::newRow("911") << QByteArray("911\n") << one << DnsNameOutcome::ServerTrouble << "911: the provider has trouble";
    // The code has to be a word of its own: "goodbye" starts with "good" and must not count as
    // success. The HTML row asks the same of a "good" somewhere inside a page.
    QTest::newRow("a code in a word") << QByteArray("goodbye\n") << one << DnsNameOutcome::Failed
                                      << "unknown reply \"goodbye\"";
    QTest::newRow("HTML") << QByteArray("<html>good</html>") << one << DnsNameOutcome::Failed << "";
    QTest::newRow("empty") << QByteArray() << one << DnsNameOutcome::Failed << "no reply for this name";
    // The escape character comes out as a question mark, so a reply cannot bring control sequences
    // into a log or a terminal by way of the reason. What follows it stays readable.
    QTest::newRow("controls shown as ?") << QByteArray("\x1b[31mgood") << one << DnsNameOutcome::Failed
                                         << "unknown reply \"?[31mgood\"";
    // Reply lines belong to the names by their order. The rows from here on show which result
    // decides for the whole request: one updated name outweighs an unchanged one, a refusal or a
    // failure outweighs an update, and trouble at the server outweighs a failure.
    QTest::newRow("two names, both good") << QByteArray("good 203.0.113.5\ngood 203.0.113.5\n") << two
                                          << DnsNameOutcome::Updated << "";
    QTest::newRow("two names, one unchanged") << QByteArray("nochg 203.0.113.5\ngood 203.0.113.5\n") << two
                                              << DnsNameOutcome::Updated << "";
    QTest::newRow("two names, both unchanged") << QByteArray("nochg\nnochg\n") << two << DnsNameOutcome::Unchanged << "";
    QTest::newRow("two names, the second refused") << QByteArray("good 203.0.113.5\nnohost\n") << two
                                                   << DnsNameOutcome::Fatal
                                                   << "b.example.org: nohost: the name is not one of this account";
    // One line for two names leaves the second without an answer. The good line of the first does
    // not cover it, so the request counts as failed.
    QTest::newRow("two names, one line") << QByteArray("good 203.0.113.5\n") << two << DnsNameOutcome::Failed
                                         << "b.example.org: no reply for this name";
    QTest::newRow("trouble before failure") << QByteArray("what\n911\n") << two << DnsNameOutcome::ServerTrouble
                                            << "";
}

void TestDnsNames::dynDns2Reply()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, names);
    QFETCH(QString, reason);
    // read() sorts the lines of the body to the names, and combined() makes one outcome of the
    // results. Neither needs the network, so the rows can hold replies that the scripted provider
    // does not send.
    const DnsNameOutcome outcome = DynDns2Reply::combined(DynDns2Reply::read(body, names));
    QTEST(outcome.kind, "kind");
    if (!reason.isEmpty())
        QCOMPARE(outcome.reason, reason);
}

void TestDnsNames::rfc2136_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("secret"); // empty: the key's own
    QTest::addColumn<QString>("zone");   // empty: the server's zone
    QTest::addColumn<bool>("ipv6");
    QTest::addColumn<DnsNameOutcome::Kind>("kind");
    QTest::addColumn<QString>("reason");
    // Each row has a name of its own. The rows that fail expect dig to find nothing, and a record
    // that an earlier row had put under the same name would still be on the server.
    QTest::newRow("IPv4, hmac-sha256") << "v4" << "kx" << "" << "" << false << DnsNameOutcome::Updated << "NOERROR";
    QTest::newRow("both, hmac-sha512") << "both512" << "kx512" << "" << "" << true << DnsNameOutcome::Updated
                                       << "NOERROR";
    QTest::newRow("wrong secret") << "badsig" << "kx" << "c2NmgzJ5ABOxCXDgrZEie7Ikcpc=" << "" << false
                                  << DnsNameOutcome::Failed << "NOTAUTH(BADSIG): the key's secret is wrong";
    QTest::newRow("unknown key") << "badkey" << "nokey" << "c2NmgzJ5ABOxCXDgrZEie7Ikcpc=" << "" << false
                                 << DnsNameOutcome::Failed << "NOTAUTH(BADKEY): the server does not know the key";
    QTest::newRow("a zone the server does not serve") << "other" << "kx" << "" << "other.test" << false
                                                      << DnsNameOutcome::Failed << "NOTAUTH";
    QTest::newRow("a secret that is no base64") << "nobase64" << "kx" << "not base64!" << "" << false
                                                << DnsNameOutcome::Failed << "the key needs a name and a base64 secret";
}

void TestDnsNames::rfc2136()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    QFETCH(QString, secret);
    QFETCH(QString, zone);
    QFETCH(bool, ipv6);
    QFETCH(DnsNameOutcome::Kind, kind);
    QFETCH(QString, reason);
    const PeerInfo info = PeerInfo::load(QStringLiteral("named"));
    QVERIFY2(info.isValid(), qPrintable(info.error));
    VirtualScheduler scheduler;
    QtDnsNameClient client(scheduler);
    // "nokey" is in no list of the peer, so the request is made with kx, which gives it a valid
    // algorithm. Then the name is set to the unknown one, and the server has nothing but the name
    // to object to.
    DnsNameRequest r = rfc2136Request(info, name, key == QLatin1String("nokey") ? "kx" : qPrintable(key));
    r.keyName = key;
    if (!secret.isEmpty())
        r.keySecret = secret;
    if (!zone.isEmpty()) {
        r.zone = zone;
        // rfc2136Request() has already put the server's own zone behind the name, so with another
        // zone the full name has to be made again to lie inside it.
        r.names = {name + QLatin1Char('.') + zone};
    }
    r.ipv4 = QHostAddress(QStringLiteral("203.0.113.10"));
    if (ipv6)
        r.ipv6 = QHostAddress(QStringLiteral("2001:db8::10"));
    const DnsNameOutcome outcome = run(scheduler, client, r);
    QCOMPARE(outcome.kind, kind);
    // Compared by its start only, as the client may add details behind the code. The whole text is
    // shown when the check fails.
    QVERIFY2(outcome.reason.startsWith(reason), qPrintable(outcome.reason));
    // The reason is text for the user, so it must not show the secret, not even one that was
    // refused or is no base64.
    QVERIFY(!outcome.reason.contains(r.keySecret));
    const QString fqdn = r.names.first();
    // Both families are looked up in every row. An update with IPv4 alone must not make an AAAA
    // record, and a refused one must leave neither.
    QCOMPARE(dig(info.port(), fqdn, "A"), kind == DnsNameOutcome::Updated ? QStringLiteral("203.0.113.10") : QString());
    QCOMPARE(dig(info.port(), fqdn, "AAAA"), ipv6 && kind == DnsNameOutcome::Updated ? QStringLiteral("2001:db8::10")
                                                                                     : QString());
}

// The three updates build on each other and go through the same client, so this also shows that a
// client can be used again after its outcome.
void TestDnsNames::rfc2136LeavesTheOtherFamily()
{
    const PeerInfo info = PeerInfo::load(QStringLiteral("named"));
    QVERIFY2(info.isValid(), qPrintable(info.error));
    VirtualScheduler scheduler;
    QtDnsNameClient client(scheduler);
    DnsNameRequest r = rfc2136Request(info, QStringLiteral("family"));
    r.ipv4 = QHostAddress(QStringLiteral("203.0.113.20"));
    r.ipv6 = QHostAddress(QStringLiteral("2001:db8::20"));
    QCOMPARE(run(scheduler, client, r).kind, DnsNameOutcome::Updated);
    // Only IPv4 known now: the AAAA record stays as it is, the A record is
    // replaced, not added to.
    r.ipv4 = QHostAddress(QStringLiteral("203.0.113.21"));
    // A null address stands for a family that is not known and is left out of the update. It does
    // not ask for the record to be deleted.
    r.ipv6 = QHostAddress();
    QCOMPARE(run(scheduler, client, r).kind, DnsNameOutcome::Updated);
    QCOMPARE(dig(info.port(), r.names.first(), "A"), QStringLiteral("203.0.113.21"));
    QCOMPARE(dig(info.port(), r.names.first(), "AAAA"), QStringLiteral("2001:db8::20"));
    // And the other way round.
    r.ipv4 = QHostAddress();
    r.ipv6 = QHostAddress(QStringLiteral("2001:db8::21"));
    QCOMPARE(run(scheduler, client, r).kind, DnsNameOutcome::Updated);
    QCOMPARE(dig(info.port(), r.names.first(), "A"), QStringLiteral("203.0.113.21"));
    QCOMPARE(dig(info.port(), r.names.first(), "AAAA"), QStringLiteral("2001:db8::21"));
}

void TestDnsNames::rfc2136ReplyInBetween_data()
{
    // The mode travels as an int and is cast back in the test. It also makes the name, between0
    // for BadMac up to between4 for Silent, so the rows do not touch each other's records.
    QTest::addColumn<int>("mode");
    QTest::addColumn<DnsNameOutcome::Kind>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("overTcp");
    // In this row and the next named has done the update and its reply says NOERROR. The outcome
    // is Failed all the same, since without a good signature the reply proves nothing, and the
    // client does not try again over TCP.
    QTest::newRow("a MAC changed") << int(DnsGoBetween::Mode::BadMac) << DnsNameOutcome::Failed
                                   << "NOERROR with a wrong signature: not taken as an answer" << false;
    QTest::newRow("the signature taken off") << int(DnsGoBetween::Mode::Unsigned) << DnsNameOutcome::Failed
                                             << "NOERROR without a signature: not taken as an answer" << false;
    QTest::newRow("truncated over UDP: again over TCP") << int(DnsGoBetween::Mode::Truncated)
                                                        << DnsNameOutcome::Updated << "NOERROR" << true;
    // Garbage is no answer; with none over UDP the update goes by TCP.
    QTest::newRow("garbage over UDP") << int(DnsGoBetween::Mode::Garbage) << DnsNameOutcome::Updated << "NOERROR"
                                      << true;
    QTest::newRow("no answer over UDP") << int(DnsGoBetween::Mode::Silent) << DnsNameOutcome::Updated << "NOERROR"
                                        << true;
}

void TestDnsNames::rfc2136ReplyInBetween()
{
    QFETCH(int, mode);
    QFETCH(DnsNameOutcome::Kind, kind);
    QFETCH(QString, reason);
    QFETCH(bool, overTcp);
    const PeerInfo info = PeerInfo::load(QStringLiteral("named"));
    QVERIFY2(info.isValid(), qPrintable(info.error));
    // Made before the client and so destroyed after it: the client never outlives the port it
    // talks to.
    DnsGoBetween between(DnsGoBetween::Mode(mode), quint16(info.port()));
    VirtualScheduler scheduler;
    QtDnsNameClient client(scheduler);
    DnsNameRequest r = rfc2136Request(info, QStringLiteral("between%1").arg(mode));
    r.server = QStringLiteral("127.0.0.1:%1").arg(between.port());
    r.ipv4 = QHostAddress(QStringLiteral("203.0.113.30"));
    // Time moves only while the update waits over UDP: over TCP it waits
    // for the real name server.
    const DnsNameOutcome outcome = run(scheduler, client, r, Rfc2136Client::UdpWaitMs,
                                       [&between] { return between.tcpClients == 0; });
    QVERIFY2(outcome.kind == kind, qPrintable(outcome.reason));
    QCOMPARE(outcome.reason, reason);
    QCOMPARE(between.tcpClients > 0, overTcp);
}

// Reads the whole log again on every call, one JSON object to a line. A log that cannot be opened
// counts as no requests, so a test may ask for the number before the first request was made.
QList<QJsonObject> TestDnsNames::dynDnsRequests(const PeerInfo &info) const
{
    QFile log(info.text("log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QList<QJsonObject> requests;
    for (const QByteArray &line : log.readAll().split('\n')) {
        // split() leaves an empty piece behind the last newline, which is no request.
        if (!line.isEmpty())
            requests.append(QJsonDocument::fromJson(line).object());
    }
    return requests;
}

void TestDnsNames::dynDns2_data()
{
    // Several names stand in one text with commas between. The test splits it for the request and
    // compares the whole text with the hostname parameter, so it also checks that all names go out
    // in one request.
    QTest::addColumn<QString>("names");
    QTest::addColumn<QString>("password");
    QTest::addColumn<DnsNameOutcome::Kind>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("good") << "good1.dyn.example" << "dyn-s3cret" << DnsNameOutcome::Updated << "good 203.0.113.40";
    QTest::newRow("nochg") << "nochg1.dyn.example" << "dyn-s3cret" << DnsNameOutcome::Unchanged << "nochg 203.0.113.40";
    QTest::newRow("two names") << "good2.dyn.example,nochg2.dyn.example" << "dyn-s3cret" << DnsNameOutcome::Updated
                               << "good2.dyn.example: good 203.0.113.40";
    QTest::newRow("wrong password") << "good3.dyn.example" << "wrong" << DnsNameOutcome::Fatal
                                    << "badauth: the login or password was refused";
    QTest::newRow("nohost") << "unknown.dyn.example" << "dyn-s3cret" << DnsNameOutcome::Fatal
                            << "nohost: the name is not one of this account";
    QTest::newRow("911") << "911.dyn.example" << "dyn-s3cret" << DnsNameOutcome::ServerTrouble
                         << "911: the provider has trouble";
    QTest::newRow("garbage") << "garbage.dyn.example" << "dyn-s3cret" << DnsNameOutcome::Failed
                             << "unknown reply \"??[31mok\"";
    QTest::newRow("HTTP 503") << "status503.dyn.example" << "dyn-s3cret" << DnsNameOutcome::Failed
                              << "HTTP 503 Service Unavailable";
    // Failed, not Fatal as for badauth: the status line is not a reply of the dyndns2 protocol, so
    // it does not count as a refusal of the account.
    QTest::newRow("HTTP 401") << "status401.dyn.example" << "dyn-s3cret" << DnsNameOutcome::Failed
                              << "HTTP 401 Unauthorized";
    QTest::newRow("a redirect is not followed") << "redirect.dyn.example" << "dyn-s3cret" << DnsNameOutcome::Failed
                                                << "HTTP 302 Found";
    QTest::newRow("a 10 MB body") << "big.dyn.example" << "dyn-s3cret" << DnsNameOutcome::Failed
                                  << "the reply is longer than 64 KiB: not a dyndns2 reply";
}

void TestDnsNames::dynDns2()
{
    QFETCH(QString, names);
    QFETCH(QString, password);
    QFETCH(DnsNameOutcome::Kind, kind);
    QFETCH(QString, reason);
    const PeerInfo info = PeerInfo::load(QStringLiteral("dyndns"));
    QVERIFY2(info.isValid(), qPrintable(info.error));
    VirtualScheduler scheduler;
    QtDnsNameClient client(scheduler);
    // The provider's certificate comes from an authority made for the test, which the client has
    // to be told about. dynDns2UntrustedCertificateFails() leaves this line out.
    client.tls().addCaCertificates(info.certificates());
    DnsNameRequest r;
    r.server = info.hostPort();
    r.names = names.split(QLatin1Char(','));
    r.login = QStringLiteral("dyn");
    r.password = password;
    r.ipv4 = QHostAddress(QStringLiteral("203.0.113.40"));
    // The log runs on over all tests, so a request is found by the number of entries before it.
    // One more afterwards means that the client neither tried again after an error nor came back
    // after the redirect.
    const qsizetype before = dynDnsRequests(info).size();
    const DnsNameOutcome outcome = run(scheduler, client, r);
    QCOMPARE(outcome.kind, kind);
    QCOMPARE(outcome.reason, reason);
    QVERIFY(!outcome.reason.contains(QLatin1String("s3cret")));
    const QList<QJsonObject> requests = dynDnsRequests(info);
    QCOMPARE(requests.size(), before + 1);
    const QJsonObject request = requests.last();
    QCOMPARE(request.value(QStringLiteral("agent")).toString(), QStringLiteral("Kestrix/" KESTRIX_VERSION));
    QCOMPARE(request.value(QStringLiteral("path")).toString(), QStringLiteral("/nic/update"));
    const QJsonObject query = request.value(QStringLiteral("query")).toObject();
    QCOMPARE(query.value(QStringLiteral("hostname")).toArray().first().toString(), names);
    QCOMPARE(query.value(QStringLiteral("myip")).toArray().first().toString(), QStringLiteral("203.0.113.40"));
}

void TestDnsNames::dynDns2BothFamilies_data()
{
    QTest::addColumn<int>("form");
    // One entry for each request, in the order sent, with a bar between myip and myipv6; a missing
    // parameter leaves its side empty. Combined puts both addresses into myip, separate uses both
    // parameters, and per family sends two requests with myip alone.
    QTest::addColumn<QStringList>("queries"); // each request's myip and myipv6
    QTest::newRow("combined") << int(DynDnsMyIp::Combined) << QStringList{"203.0.113.50,2001:db8::50|"};
    QTest::newRow("separate") << int(DynDnsMyIp::Separate) << QStringList{"203.0.113.50|2001:db8::50"};
    QTest::newRow("per family") << int(DynDnsMyIp::PerFamily) << QStringList{"203.0.113.50|", "2001:db8::50|"};
}

void TestDnsNames::dynDns2BothFamilies()
{
    QFETCH(int, form);
    QFETCH(QStringList, queries);
    const PeerInfo info = PeerInfo::load(QStringLiteral("dyndns"));
    QVERIFY2(info.isValid(), qPrintable(info.error));
    VirtualScheduler scheduler;
    QtDnsNameClient client(scheduler);
    client.tls().addCaCertificates(info.certificates());
    DnsNameRequest r;
    r.server = QStringLiteral("https://") + info.hostPort();
    r.names = {QStringLiteral("good-both.dyn.example")};
    r.login = QStringLiteral("dyn");
    r.password = QStringLiteral("dyn-s3cret");
    r.myIp = DynDnsMyIp(form);
    r.ipv4 = QHostAddress(QStringLiteral("203.0.113.50"));
    r.ipv6 = QHostAddress(QStringLiteral("2001:db8::50"));
    const qsizetype before = dynDnsRequests(info).size();
    QCOMPARE(run(scheduler, client, r).kind, DnsNameOutcome::Updated);
    const QList<QJsonObject> requests = dynDnsRequests(info).mid(before);
    QStringList seen;
    for (const QJsonObject &request : requests) {
        const QJsonObject q = request.value(QStringLiteral("query")).toObject();
        seen << q.value(QStringLiteral("myip")).toArray().first().toString() + QLatin1Char('|')
                    + q.value(QStringLiteral("myipv6")).toArray().first().toString();
    }
    // Compares number and order as well as content, so a request too many fails just like a wrong
    // address.
    QCOMPARE(seen, queries);
}

void TestDnsNames::dynDns2StalledServerEndsAtTheTimeLimit()
{
    const PeerInfo info = PeerInfo::load(QStringLiteral("dyndns"));
    QVERIFY2(info.isValid(), qPrintable(info.error));
    VirtualScheduler scheduler;
    QtDnsNameClient client(scheduler);
    client.tls().addCaCertificates(info.certificates());
    DnsNameRequest r;
    r.server = info.hostPort();
    r.names = {QStringLiteral("stall.dyn.example")};
    r.ipv4 = QHostAddress(QStringLiteral("203.0.113.60"));
    // run() is not used here, because the clock has to stop one millisecond before the limit.
    QSignalSpy finished(&client, &DnsNameClient::finished);
    client.update(r);
    // Waits until the provider has logged this very request, so that the time limit is tested
    // while a reply is due and not during the connect. The checks go from the outside in: last()
    // may not be called on an empty list.
    QTRY_VERIFY(dynDnsRequests(info).size() > 0
                && dynDnsRequests(info).last().value(QStringLiteral("query")).toObject().contains(QStringLiteral("hostname"))
                && dynDnsRequests(info).last()[QStringLiteral("query")][QStringLiteral("hostname")][0].toString()
                       == QStringLiteral("stall.dyn.example"));
    scheduler.advance(DynDns2Client::TimeLimitMs - 1);
    // Real time for the sockets and a turn for the scheduler, so that an end that comes too early
    // would show before the check.
    QTest::qWait(20);
    scheduler.runPending();
    QVERIFY(finished.isEmpty());
    scheduler.advance(1);
    // The comma expression gives the scheduler a turn at every poll, then looks at the spy.
    // QTRY_VERIFY alone would run the event loop but not the virtual scheduler.
    QTRY_VERIFY((scheduler.runPending(), finished.size() == 1));
    const DnsNameOutcome outcome = finished.first().first().value<DnsNameOutcome>();
    QCOMPARE(outcome.kind, DnsNameOutcome::Unreachable);
    QCOMPARE(outcome.reason, QStringLiteral("no answer within 20 s"));
    QVERIFY(!client.isBusy());
}

void TestDnsNames::dynDns2UntrustedCertificateFails()
{
    const PeerInfo info = PeerInfo::load(QStringLiteral("dyndns"));
    QVERIFY2(info.isValid(), qPrintable(info.error));
    VirtualScheduler scheduler;
    // No authority is added to this client, so the provider's certificate has nothing to vouch for
    // it and the TLS handshake has to fail before any HTTP is sent.
    QtDnsNameClient client(scheduler);
    DnsNameRequest r;
    r.server = info.hostPort();
    r.names = {QStringLiteral("good-tls.dyn.example")};
    r.login = QStringLiteral("dyn");
    r.password = QStringLiteral("dyn-s3cret");
    r.ipv4 = QHostAddress(QStringLiteral("203.0.113.70"));
    const qsizetype before = dynDnsRequests(info).size();
    const DnsNameOutcome outcome = run(scheduler, client, r);
    QCOMPARE(outcome.kind, DnsNameOutcome::Failed);
    QVERIFY2(outcome.reason.contains(QLatin1String("certificate"), Qt::CaseInsensitive), qPrintable(outcome.reason));
    // Nothing reached the provider, the password least of all.
    QCOMPARE(dynDnsRequests(info).size(), before);
}

// The sockets need an event loop but no window system, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestDnsNames)
#include "tst_dnsnames.moc"
