// The check-ip client over HTTP and HTTPS against the check-ip server
// (peers/checkip.py), its time limit on virtual time, and how an address
// is found in a body.

#include "HttpCheckIpClient.h"
#include "PeerInfo.h"

#include "fakes/VirtualScheduler.h"

#include <QSignalSpy>
#include <QtTest>

// The addressInBody tests call a static function and need no server; the others run the client
// against the checkip peer. There the network works in real time but the client's time limit runs
// on a VirtualScheduler, so a test has to serve both: QTest::qWait() for the sockets, runPending()
// or advance() for the timers.
class TestCheckIp : public QObject
{
    Q_OBJECT
private slots:
    void addressInBody_data();
    void addressInBody();
    void addressInBodyByFamily_data();
    void addressInBodyByFamily();
    void answers_data();
    void answers();
    void untrustedCertificateFails();
    void silentServerEndsAtTheTimeLimit();
    void cancelReportsNothing();

private:
    // Runs one lookup to its end; the spies' first entries tell it.
    bool runLookup(VirtualScheduler &scheduler, HttpCheckIpClient &client, const QString &url, QSignalSpy &found,
                   QSignalSpy &failed);
};

void TestCheckIp::addressInBody_data()
{
    QTest::addColumn<QByteArray>("body");
    // Empty where the body holds no address, or more than one that could be meant.
    QTest::addColumn<QString>("address");
    QTest::newRow("a line") << QByteArray("198.51.100.7\n") << "198.51.100.7";
    QTest::newRow("CR LF and blanks") << QByteArray("  198.51.100.7\r\n") << "198.51.100.7";
    QTest::newRow("IPv6") << QByteArray("2001:db8::1\n") << "2001:db8::1";
    QTest::newRow("page") << QByteArray("<html><body>Current IP Address: 203.0.113.5</body></html>")
                          << "203.0.113.5";
    QTest::newRow("JSON") << QByteArray("{\"ip\":\"203.0.113.5\"}") << "203.0.113.5";
    QTest::newRow("sentence") << QByteArray("Your address is 203.0.113.5.") << "203.0.113.5";
    // Which of two global addresses is ours cannot be told.
    QTest::newRow("two global addresses") << QByteArray("203.0.113.5 via 198.51.100.1") << "";
    // Repeats of one address count once, so this is not ambiguous.
    QTest::newRow("the same one twice") << QByteArray("203.0.113.5 (203.0.113.5)") << "203.0.113.5";
    // The private address gives way to the global one, so the two do not count as a choice.
    QTest::newRow("a global one beside a private one") << QByteArray("LAN 192.168.1.2, WAN 203.0.113.5")
                                                       << "203.0.113.5";
    // CSS ahead of the address: no piece of a word is an address.
    QTest::newRow("li::before ahead") << QByteArray("<style>li::before{content:'-'}</style>203.0.113.5")
                                      << "203.0.113.5";
    QTest::newRow("p::after ahead") << QByteArray("p::after { color: red } Your IP: 203.0.113.5") << "203.0.113.5";
    QTest::newRow("a::before ahead") << QByteArray("a::before { content: '>' } 203.0.113.5") << "203.0.113.5";
    // "::bef" and "a::bef" would be valid IPv6 addresses if they could be cut out of "::before"
    // and "a::before".
    QTest::newRow("CSS only") << QByteArray("li::before, p::after, a::before {}") << "";
    QTest::newRow("hex word run into an address") << QByteArray("x203.0.113.5") << "";
    QTest::newRow("address run into a word") << QByteArray("2001:db8::1dg") << "";
    // The mapped form is only a way of writing an IPv4 address, so it comes out in dotted form.
    QTest::newRow("IPv4-mapped IPv6 is IPv4") << QByteArray("::ffff:203.0.113.5\n") << "203.0.113.5";
    QTest::newRow("the unspecified address stays IPv6") << QByteArray("::") << "::";
    QTest::newRow("leading zero") << QByteArray("203.0.113.05") << "";
    // Refused whole: the address is not cut out of the longer run of address characters.
    QTest::newRow("a port behind it") << QByteArray("203.0.113.5:8080") << "";
    QTest::newRow("two compressions") << QByteArray("2001::db8::1") << "";
    QTest::newRow("nine groups") << QByteArray("1:2:3:4:5:6:7:8:9") << "";
    // The dotted tail becomes two hex groups: 203 and 0 are cb and 00, 113 and 5 are 71 and 05,
    // hence cb00:7105.
    QTest::newRow("IPv4 tail") << QByteArray("64:ff9b::203.0.113.5") << "64:ff9b::cb00:7105";
    QTest::newRow("a lone number is no address") << QByteArray("2024") << "";
    QTest::newRow("three parts") << QByteArray("1.2.3") << "";
    QTest::newRow("five parts") << QByteArray("version 1.2.3.4.5") << "";
    QTest::newRow("out of range") << QByteArray("300.1.1.1") << "";
    QTest::newRow("words") << QByteArray("hello there, deadbeef cafe") << "";
    QTest::newRow("empty") << QByteArray() << "";
    // A scope id is no part of a public address, nor what follows a "%".
    QTest::newRow("scope id in a whole body") << QByteArray("2001:db8::1%eth0 \x1b[31m") << "2001:db8::1";
    QTest::newRow("scope id of 8-bit text") << QByteArray("e001:db8:1:db8::1db%8:1\xa1") << "e001:db8:1:db8::1db";
}

void TestCheckIp::addressInBody()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, address);
    QCOMPARE(HttpCheckIpClient::addressInBody(body), address);
}

void TestCheckIp::addressInBodyByFamily_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("refusal");
    // The protocol over which the reply was asked for decides which of its addresses is meant.
    const int v4 = QAbstractSocket::IPv4Protocol, v6 = QAbstractSocket::IPv6Protocol;
    const int any = QAbstractSocket::AnyIPProtocol;
    const QByteArray both = "IPv6 2001:db8::7, IPv4 203.0.113.5";
    QTest::newRow("both, asked over IPv4") << both << v4 << "203.0.113.5" << "";
    QTest::newRow("both, asked over IPv6") << both << v6 << "2001:db8::7" << "";
    // With no family to go by, the IPv4 address is taken.
    QTest::newRow("both, family unknown") << both << any << "203.0.113.5" << "";
    // The family is a preference and not a filter: when the reply has none of that family, the
    // other one's address is taken.
    QTest::newRow("only IPv6, asked over IPv4") << QByteArray("2001:db8::7") << v4 << "2001:db8::7" << "";
    // Two addresses of the other family do no harm as long as the family asked for has just one.
    QTest::newRow("two IPv6 besides one IPv4") << QByteArray("2001:db8::7 2001:db8::8 203.0.113.5") << v4
                                               << "203.0.113.5" << "";
    // Two of the preferred family are refused, and the message names both in the order of the
    // body.
    QTest::newRow("two IPv4, asked over IPv4") << QByteArray("203.0.113.5 198.51.100.1") << v4 << ""
                                               << "more than one address in the reply (203.0.113.5 and 198.51.100.1): "
                                                  "ambiguous";
    QTest::newRow("two IPv6, asked over IPv6") << QByteArray("2001:db8::7 2001:db8::8 203.0.113.5") << v6 << ""
                                               << "more than one address in the reply (2001:db8::7 and 2001:db8::8): "
                                                  "ambiguous";
}

void TestCheckIp::addressInBodyByFamily()
{
    QFETCH(QByteArray, body);
    QFETCH(int, family);
    QString refusal;
    // QTEST compares with the named column of the current row. The refusal starts empty and has to
    // stay so when an address is found.
    QTEST(HttpCheckIpClient::addressInBody(body, QAbstractSocket::NetworkLayerProtocol(family), &refusal), "address");
    QTEST(refusal, "refusal");
}

bool TestCheckIp::runLookup(VirtualScheduler &scheduler, HttpCheckIpClient &client, const QString &url,
                            QSignalSpy &found, QSignalSpy &failed)
{
    client.lookup(url);
    QElapsedTimer waited;
    waited.start();
    // qWait() lets the sockets work and runPending() then runs what is due on the scheduler.
    // Virtual time is not advanced here, so the client's own limit cannot end the lookup; the 10
    // real seconds only keep a dead peer from hanging the test.
    while (found.size() + failed.size() == 0 && waited.elapsed() < 10000) {
        QTest::qWait(10);
        scheduler.runPending();
    }
    // Exactly one signal is right: none means the wait ran out, two mean that a lookup reported
    // twice.
    return found.size() + failed.size() == 1;
}

void TestCheckIp::answers_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("failure");
    // Every path is asked for over both protocols, since the answer must not depend on TLS.
    for (const bool tls : {false, true}) {
        const char *scheme = tls ? "https, " : "http, ";
        QTest::addRow("%sthe caller's address", scheme) << tls << "/" << "127.0.0.1" << "";
        QTest::addRow("%sin a page", scheme) << tls << "/html" << "127.0.0.1" << "";
        QTest::addRow("%sanother address", scheme) << tls << "/say/203.0.113.77" << "203.0.113.77" << "";
        QTest::addRow("%sno address", scheme) << tls << "/say/nothing%20here" << "" << "no address in the reply";
        QTest::addRow("%sCSS ahead of the address", scheme)
            << tls << "/say/%3Cstyle%3Eli::before%7Bx:y%7D%20p::after%7B%7D%3C/style%3E%20203.0.113.77" << "203.0.113.77"
            << "";
        QTest::addRow("%stwo addresses", scheme)
            << tls << "/say/203.0.113.77%20or%20198.51.100.3" << ""
            << "more than one address in the reply (203.0.113.77 and 198.51.100.3): ambiguous";
        QTest::addRow("%sstatus 503", scheme) << tls << "/status/503" << "" << "HTTP status 503";
        // The failure text is left empty because the wording is not fixed for this case; answers()
        // then checks only that the reason starts with the URL.
        QTest::addRow("%snot found", scheme) << tls << "/missing" << "" << "";
        QTest::addRow("%stoo long", scheme) << tls << "/big" << "" << "the reply is too long for a check-ip page";
    }
}

void TestCheckIp::answers()
{
    QFETCH(bool, tls);
    QFETCH(QString, path);
    QFETCH(QString, address);
    QFETCH(QString, failure);
    const PeerInfo info = PeerInfo::load(QStringLiteral("checkip"));
    QVERIFY2(info.isValid(), qPrintable(info.error));
    VirtualScheduler scheduler;
    HttpCheckIpClient client(scheduler);
    // Makes the peer's own certificate trusted for the https rows. untrustedCertificateFails()
    // leaves this out and must fail.
    client.addCaCertificates(info.certificates());
    QSignalSpy found(&client, &HttpCheckIpClient::found);
    QSignalSpy failed(&client, &HttpCheckIpClient::failed);
    const QString url = (tls ? QStringLiteral("https://") : QStringLiteral("http://"))
        + info.hostPort(tls ? "tlsPort" : "port") + path;
    QVERIFY(runLookup(scheduler, client, url, found, failed));
    if (!address.isEmpty()) {
        // The description may be evaluated even when the check passes, and first() must not be
        // called on an empty list, hence the condition.
        QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
        QCOMPARE(found.first().at(0).toString(), address);
        QCOMPARE(found.first().at(1).toString(), url);
    } else {
        QCOMPARE(found.size(), 0);
        const QString reason = failed.first().first().toString();
        // Every failure begins with the URL that was asked, so a log line can be understood by
        // itself.
        QVERIFY2(reason.startsWith(url + QStringLiteral(": ")), qPrintable(reason));
        if (!failure.isEmpty())
            QCOMPARE(reason, url + QStringLiteral(": ") + failure);
    }
    // The client has to be free for another lookup after success and failure alike.
    QVERIFY(!client.isBusy());
}

void TestCheckIp::untrustedCertificateFails()
{
    const PeerInfo info = PeerInfo::load(QStringLiteral("checkip"));
    QVERIFY2(info.isValid(), qPrintable(info.error));
    VirtualScheduler scheduler;
    HttpCheckIpClient client(scheduler);
    QSignalSpy found(&client, &HttpCheckIpClient::found);
    QSignalSpy failed(&client, &HttpCheckIpClient::failed);
    QVERIFY(runLookup(scheduler, client, QStringLiteral("https://") + info.hostPort("tlsPort") + QStringLiteral("/"),
                      found, failed));
    QCOMPARE(found.size(), 0);
    const QString reason = failed.first().first().toString();
    // The wording of a TLS error comes from the libraries underneath, so either word will do.
    QVERIFY2(reason.contains(QStringLiteral("certificate"), Qt::CaseInsensitive)
                 || reason.contains(QStringLiteral("SSL"), Qt::CaseInsensitive),
             qPrintable(reason));
}

void TestCheckIp::silentServerEndsAtTheTimeLimit()
{
    const PeerInfo info = PeerInfo::load(QStringLiteral("checkip"));
    QVERIFY2(info.isValid(), qPrintable(info.error));
    VirtualScheduler scheduler;
    HttpCheckIpClient client(scheduler);
    QSignalSpy found(&client, &HttpCheckIpClient::found);
    QSignalSpy failed(&client, &HttpCheckIpClient::failed);
    const QString url = QStringLiteral("http://") + info.hostPort() + QStringLiteral("/silent");
    client.lookup(url);
    // Real time for the connection and the request to reach the server; on the scheduler no time
    // passes meanwhile.
    QTest::qWait(300);
    // One millisecond short of the limit the lookup must still be running, and the next advance(1)
    // must end it. Together they fix the limit exactly.
    scheduler.advance(HttpCheckIpClient::DefaultTimeLimitMs - 1);
    QTest::qWait(50);
    scheduler.runPending();
    QCOMPARE(found.size() + failed.size(), 0);
    QVERIFY(client.isBusy());
    scheduler.advance(1);
    // The comma expression runs the scheduler again at each poll before it looks at the spy, so
    // work that is queued only after the advance still gets its turn.
    QTRY_VERIFY((scheduler.runPending(), failed.size() == 1));
    QCOMPARE(failed.first().first().toString(), url + QStringLiteral(": no answer within 10 s"));
    QCOMPARE(found.size(), 0);
}

void TestCheckIp::cancelReportsNothing()
{
    const PeerInfo info = PeerInfo::load(QStringLiteral("checkip"));
    QVERIFY2(info.isValid(), qPrintable(info.error));
    VirtualScheduler scheduler;
    HttpCheckIpClient client(scheduler);
    QSignalSpy found(&client, &HttpCheckIpClient::found);
    QSignalSpy failed(&client, &HttpCheckIpClient::failed);
    client.lookup(QStringLiteral("http://") + info.hostPort() + QStringLiteral("/"));
    client.cancel();
    QTest::qWait(300);
    // Twice the 10 s limit, so a timer left over from the cancelled lookup would have gone off by
    // now.
    scheduler.advance(20000);
    QCOMPARE(found.size() + failed.size(), 0);
    // A URL that is none fails without a connection.
    client.lookup(QStringLiteral("ftp://127.0.0.1/"));
    // The client is the one just cancelled, which shows that it still takes a new lookup. A count
    // of one also means that the cancelled lookup has added nothing since.
    scheduler.runPending();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("not an http:// or https:// URL: ftp://127.0.0.1/"));
}

QTEST_GUILESS_MAIN(TestCheckIp)
#include "tst_checkip.moc"
