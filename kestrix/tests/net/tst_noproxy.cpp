// The connections go straight to their servers whatever proxy the
// environment names: the address probe (whose local end is the address),
// FTP and POP3 (whose log-on would pass a third party) and the check-ip
// page (which would see the proxy's address). The servers listen on
// loopback and are asked for at 0.0.0.0, which reaches them the same way
// but, unlike a loopback name, is not exempted from a proxy by Qt.

#include "CheckIpResponder.h"
#include "HttpCheckIpClient.h"
#include "QtFtpClient.h"
#include "QtPopClient.h"
#include "QtTcpClient.h"
#include "ScriptedServer.h"

#include "fakes/VirtualScheduler.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

class TestNoProxy : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void straightToTheServer_data();
    void straightToTheServer();

private:
    // The proxy the environment names: it only counts who comes.
    QTcpServer m_proxy;
    int m_proxied = 0;
};

void TestNoProxy::initTestCase()
{
    QVERIFY(m_proxy.listen(QHostAddress::LocalHost));
    connect(&m_proxy, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_proxy.nextPendingConnection()) {
            ++m_proxied;
            s->setParent(this);
        }
    });
    const QByteArray proxy = "http://127.0.0.1:" + QByteArray::number(m_proxy.serverPort());
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        qputenv(name, proxy);
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
}

void TestNoProxy::straightToTheServer_data()
{
    QTest::addColumn<QString>("component");
    QTest::newRow("address probe (TCP)") << QStringLiteral("tcp");
    QTest::newRow("FTP") << QStringLiteral("ftp");
    QTest::newRow("POP3") << QStringLiteral("pop");
    QTest::newRow("check-ip page") << QStringLiteral("http");
}

void TestNoProxy::straightToTheServer()
{
    QFETCH(QString, component);
    m_proxied = 0;
    const QString at = QStringLiteral("0.0.0.0:%1");
    if (component == QLatin1String("tcp")) {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QtTcpClient tcp;
        QSignalSpy connected(&tcp, &TcpClient::connected);
        QSignalSpy failed(&tcp, &TcpClient::error);
        QVERIFY(tcp.connectToHost(at.arg(server.serverPort()), 21));
        QTRY_VERIFY(connected.size() + failed.size() > 0);
        QCOMPARE(failed.size(), 0);
        QVERIFY(server.hasPendingConnections());
        // The local end is the machine's own, not a proxy's connection.
        QCOMPARE(tcp.localAddress(), QStringLiteral("127.0.0.1"));
    } else if (component == QLatin1String("http")) {
        CheckIpResponder web;
        web.body = "203.0.113.9\n";
        VirtualScheduler scheduler;
        HttpCheckIpClient client(scheduler);
        QSignalSpy found(&client, &HttpCheckIpClient::found);
        QSignalSpy failed(&client, &HttpCheckIpClient::failed);
        client.lookup(web.url().replace(QStringLiteral("127.0.0.1"), QStringLiteral("0.0.0.0")));
        QTRY_VERIFY((scheduler.runPending(), found.size() + failed.size() > 0));
        QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
        QCOMPARE(web.requests, 1);
    } else {
        const bool ftp = component == QLatin1String("ftp");
        ScriptedServer server(ftp ? "220 ready\r\n" : "+OK ready\r\n", {});
        std::unique_ptr<QtFtpClient> ftpClient;
        std::unique_ptr<QtPopClient> popClient;
        if (ftp) {
            ftpClient = std::make_unique<QtFtpClient>();
            QVERIFY(ftpClient->connectToHost(at.arg(server.port())));
            QTRY_COMPARE(ftpClient->protocolState(), ProtocolState::Authorization);
            QCOMPARE(ftpClient->lastReply(), QStringLiteral("220 ready"));
        } else {
            popClient = std::make_unique<QtPopClient>();
            QVERIFY(popClient->connectToHost(at.arg(server.port())));
            QTRY_COMPARE(popClient->protocolState(), ProtocolState::Authorization);
            QCOMPARE(popClient->lastReply(), QStringLiteral("+OK ready"));
        }
    }
    QCOMPARE(m_proxied, 0);
}

QTEST_GUILESS_MAIN(TestNoProxy)
#include "tst_noproxy.moc"
