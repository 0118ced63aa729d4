// The check-ip client over HTTP and HTTPS against the check-ip server
// (peers/checkip.py), its time limit on virtual time, and how an address
// is found in a body.

#include "HttpCheckIpClient.h"
#include "PeerInfo.h"

#include "fakes/VirtualScheduler.h"

#include <QSignalSpy>
#include <QtTest>

// Network traffic runs on the real event loop, while the client's time limit runs on a
// VirtualScheduler that moves when a test advances it. A slow machine therefore cannot trip the
// limit, and the test of the limit need not wait it out.
class TestCheckIp : public QObject
{
    Q_OBJECT
private slots:
    void addressInBody_data();
    void addressInBody();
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

// An empty address column means that no address may be found in the body.
void TestCheckIp::addressInBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("address");
    QTest::newRow("a line") << QByteArray("198.51.100.7\n") << "198.51.100.7";
    QTest::newRow("CR LF and blanks") << QByteArray("  198.51.100.7\r\n") << "198.51.100.7";
    QTest::newRow("IPv6") << QByteArray("2001:db8::1\n") << "2001:db8::1";
    QTest::newRow("page") << QByteArray("<html><body>Current IP Address: 203.0.113.5</body></html>")
                          << "203.0.113.5";
    QTest::newRow("JSON") << QByteArray("{\"ip\":\"203.0.113.5\"}") << "203.0.113.5";
    // The full stop that ends the sentence must not be taken for a further part of the address.
    QTest::newRow("sentence") << QByteArray("Your address is 203.0.113.5.") << "203.0.113.5";
    QTest::newRow("first of two") << QByteArray("203.0.113.5 via 198.51.100.1") << "203.0.113.5";
    QTest::newRow("a lone number is no address") << QByteArray("2024") << "";
    QTest::newRow("three parts") << QByteArray("1.2.3") << "";
    QTest::newRow("five parts") << QByteArray("version 1.2.3.4.5") << "";
    QTest::newRow("out of range") << QByteArray("300.1.1.1") << "";
    // "deadbeef" and "cafe" consist of hexadecimal digits, but without colons they form no IPv6
    // address.
    QTest::newRow("words") << QByteArray("hello there, deadbeef cafe") << "";
    QTest::newRow("empty") << QByteArray() << "";
    // A scope id is no part of a public address, nor what follows a "%".
    QTest::newRow("scope id in a whole body") << QByteArray("2001:db8::1%eth0 \x1b[31m") << "2001:db8::1";
    // What follows the "%" looks like more of an address, and the last byte is not valid UTF-8;
    // the result still has to end before the "%".
    QTest::newRow("scope id of 8-bit text") << QByteArray("e001:db8:1:db8::1db%8:1\xa1") << "e001:db8:1:db8::1db";
}

// addressInBody() is static, so these rows need neither a client nor the server.
void TestCheckIp::addressInBody()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, address);
    QCOMPARE(HttpCheckIpClient::addressInBody(body), address);
}

// True when exactly one outcome came within 10 real seconds; none, or both found and failed, gives
// false. The spies must be empty on entry, or the loop ends before the lookup has done anything.
bool TestCheckIp::runLookup(VirtualScheduler &scheduler, HttpCheckIpClient &client, const QString &url,
                            QSignalSpy &found, QSignalSpy &failed)
{
    client.lookup(url);
    QElapsedTimer waited;
    waited.start();
    while (found.size() + failed.size() == 0 && waited.elapsed() < 10000) {
        // qWait() turns the real event loop so that the sockets move on; runPending() then runs
        // what is due on the virtual scheduler. Without either of them a lookup could stand still.
        QTest::qWait(10);
        scheduler.runPending();
    }
    return found.size() + failed.size() == 1;
}

// A filled address column expects success. With an empty one the failure column holds the exact
// reason, and when that is empty too, as for "not found", the test checks just that the reason
// begins with the URL.
void TestCheckIp::answers_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("failure");
    // Each case runs over both schemes, so TLS has to give the same answers and the same failure
    // texts as plain HTTP.
    for (const bool tls : {false, true}) {
        const char *scheme = tls ? "https, " : "http, ";
        QTest::addRow("%sthe caller's address", scheme) << tls << "/" << "127.0.0.1" << "";
        QTest::addRow("%sin a page", scheme) << tls << "/html" << "127.0.0.1" << "";
        QTest::addRow("%sanother address", scheme) << tls << "/say/203.0.113.77" << "203.0.113.77" << "";
        QTest::addRow("%sno address", scheme) << tls << "/say/nothing%20here" << "" << "no address in the reply";
        QTest::addRow("%sstatus 503", scheme) << tls << "/status/503" << "" << "HTTP status 503";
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
    // Lets the https rows pass verification with the test server's certificate;
    // untrustedCertificateFails() leaves this call out.
    client.addCaCertificates(info.certificates());
    QSignalSpy found(&client, &HttpCheckIpClient::found);
    QSignalSpy failed(&client, &HttpCheckIpClient::failed);
    const QString url = (tls ? QStringLiteral("https://") : QStringLiteral("http://"))
        + info.hostPort(tls ? "tlsPort" : "port") + path;
    QVERIFY(runLookup(scheduler, client, url, found, failed));
    if (!address.isEmpty()) {
        // QVERIFY2 may evaluate its message even when the check passes, so the conditional keeps
        // first() away from an empty list.
        QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
        QCOMPARE(found.first().at(0).toString(), address);
        QCOMPARE(found.first().at(1).toString(), url);
    } else {
        QCOMPARE(found.size(), 0);
        const QString reason = failed.first().first().toString();
        QVERIFY2(reason.startsWith(url + QStringLiteral(": ")), qPrintable(reason));
        if (!failure.isEmpty())
            QCOMPARE(reason, url + QStringLiteral(": ") + failure);
    }
    // After success and failure alike the client has to be free for another lookup.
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
    // The wording comes from the TLS library and differs between builds, so either word is
    // accepted.
    QVERIFY2(reason.contains(QStringLiteral("certificate"), Qt::CaseInsensitive)
                 || reason.contains(QStringLiteral("SSL"), Qt::CaseInsensitive),
             qPrintable(reason));
}

// The limit is approached from below: one millisecond short of it there may be no outcome and the
// client is still busy, and the last millisecond brings the failure.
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
    // Real time for the request to reach the server, so that the limit runs out on a connection
    // that is open and silent.
    QTest::qWait(300);
    scheduler.advance(HttpCheckIpClient::DefaultTimeLimitMs - 1);
    QTest::qWait(50);
    scheduler.runPending();
    QCOMPARE(found.size() + failed.size(), 0);
    QVERIFY(client.isBusy());
    scheduler.advance(1);
    // The comma expression runs the scheduler on every poll before it looks at the count, so work
    // that becomes due between polls is not missed.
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
    // Both clocks pass after cancel(): real time for a reply already on its way, and 20 virtual
    // seconds, twice the 10 s limit, for a timer left running.
    QTest::qWait(300);
    scheduler.advance(20000);
    QCOMPARE(found.size() + failed.size(), 0);
    // A URL that is none fails without a connection.
    client.lookup(QStringLiteral("ftp://127.0.0.1/"));
    scheduler.runPending();
    // The cancelled lookup added nothing to the spy, so this single entry belongs to the rejected
    // URL. It also shows that the client can be used again after cancel().
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("not an http:// or https:// URL: ftp://127.0.0.1/"));
}

QTEST_GUILESS_MAIN(TestCheckIp)
#include "tst_checkip.moc"
