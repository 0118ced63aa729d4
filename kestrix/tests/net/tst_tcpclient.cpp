// The TCP client against xinetd's RFC 868 time service and local sockets.

#include "NoticeRecorder.h"
#include "PeerInfo.h"
#include "QtTcpClient.h"

#include <QDateTime>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

class TestTcpClient : public QObject
{
    Q_OBJECT
private slots:
    void readsTimeServerReply();
    void reportsLocalAndRemoteAddress();
    void connectsOverIPv6();
    void refusedPortIsErrorNotice();
    void unreachableHostIsErrorNotice();
    void invalidHostFailsAtOnce_data();
    void invalidHostFailsAtOnce();
    void mustCloseBeforeReuse();
    void closeDropsPendingNotices();
    void floodingPeerIsCutOff();
};

static int freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

void TestTcpClient::readsTimeServerReply()
{
    const PeerInfo peer = PeerInfo::load(QStringLiteral("xinetd-time"));
    QVERIFY2(peer.isValid(), qPrintable(peer.error));

    QtTcpClient tcp;
    NoticeRecorder notices(&tcp);
    {
        NoticeRecorder::CallGuard guard(notices);
        QVERIFY(tcp.connectToHost(QStringLiteral("127.0.0.1"), peer.port()));
    }
    QVERIFY(tcp.state() != 0);
    QTRY_VERIFY_WITH_TIMEOUT(notices.contains(QStringLiteral("closedByPeer")), 5000);
    QCOMPARE(notices.notices.first(), QStringLiteral("connected"));
    QVERIFY(notices.contains(QStringLiteral("dataArrival")));
    QCOMPARE(notices.notices.last(), QStringLiteral("closedByPeer"));
    QVERIFY(notices.synchronous().isEmpty());
    QVERIFY(notices.errors().isEmpty());

    // The reply is read as four single bytes, most significant first.
    QCOMPARE(tcp.bytesAvailable(), 4);
    quint32 seconds = 0;
    for (int i = 0; i < 4; ++i)
        seconds = (seconds << 8) | tcp.readByte();
    QCOMPARE(tcp.bytesAvailable(), 0);
    QCOMPARE(tcp.readByte(), quint8(0));
    const qint64 unixTime = qint64(seconds) - 2208988800LL;
    QVERIFY2(qAbs(unixTime - QDateTime::currentSecsSinceEpoch()) <= 5, qPrintable(QString::number(unixTime)));

    // Closed by the peer is not closed: the program closes before reuse.
    QVERIFY(tcp.state() != 0);
    tcp.close();
    QCOMPARE(tcp.state(), 0);
}

void TestTcpClient::reportsLocalAndRemoteAddress()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QtTcpClient tcp;
    NoticeRecorder notices(&tcp);
    QVERIFY(tcp.connectToHost(QStringLiteral("127.0.0.1:%1").arg(server.serverPort()), 21));
    QTRY_VERIFY(notices.contains(QStringLiteral("connected")));
    QCOMPARE(tcp.localAddress(), QStringLiteral("127.0.0.1"));
    QCOMPARE(tcp.remoteHost(), QStringLiteral("127.0.0.1"));
    QCOMPARE(tcp.state(), int(QtTcpClient::Connected));

    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket *peer = server.nextPendingConnection();
    peer->write("ab");
    QTRY_COMPARE(tcp.bytesAvailable(), 2);
    QCOMPARE(tcp.readByte(), quint8('a'));
    QCOMPARE(tcp.readByte(), quint8('b'));
    tcp.close();
    QCOMPARE(tcp.state(), 0);
    QTest::qWait(50);
    QVERIFY(!notices.contains(QStringLiteral("closedByPeer")));
}

void TestTcpClient::connectsOverIPv6()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHostIPv6, 0))
        QSKIP("no IPv6 loopback here");
    QtTcpClient tcp;
    NoticeRecorder notices(&tcp);
    QVERIFY(tcp.connectToHost(QStringLiteral("[::1]:%1").arg(server.serverPort()), 37));
    QTRY_VERIFY(notices.contains(QStringLiteral("connected")));
    QCOMPARE(tcp.localAddress(), QStringLiteral("::1"));
    QCOMPARE(tcp.remoteHost(), QStringLiteral("::1"));
    tcp.close();
}

void TestTcpClient::refusedPortIsErrorNotice()
{
    QtTcpClient tcp;
    NoticeRecorder notices(&tcp);
    {
        NoticeRecorder::CallGuard guard(notices);
        QVERIFY(tcp.connectToHost(QStringLiteral("127.0.0.1"), freePort()));
    }
    QTRY_VERIFY(notices.contains(QStringLiteral("error")));
    QCOMPARE(notices.errors().first().section(QLatin1Char(' '), 1, 1).toInt(), ComponentError::ConnectionRefused);
    QVERIFY(notices.synchronous().isEmpty());
    QVERIFY(!notices.contains(QStringLiteral("connected")));
    QVERIFY(tcp.state() != 0);
    tcp.close();
    QCOMPARE(tcp.state(), 0);
}

void TestTcpClient::unreachableHostIsErrorNotice()
{
    // The limited broadcast address has no route for TCP: the kernel
    // refuses at once and no packet leaves the machine.
    QtTcpClient tcp;
    NoticeRecorder notices(&tcp);
    {
        NoticeRecorder::CallGuard guard(notices);
        QVERIFY(tcp.connectToHost(QStringLiteral("255.255.255.255"), 37));
    }
    QTRY_VERIFY(notices.contains(QStringLiteral("error")));
    QVERIFY(notices.synchronous().isEmpty());
    tcp.close();
}

void TestTcpClient::invalidHostFailsAtOnce_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("empty") << QString() << 37;
    QTest::newRow("blank") << QStringLiteral("   ") << 37;
    QTest::newRow("space inside") << QStringLiteral("time server") << 37;
    QTest::newRow("line break") << QStringLiteral("host\r\nQUIT") << 37;
    QTest::newRow("port 0") << QStringLiteral("127.0.0.1") << 0;
    QTest::newRow("port too big") << QStringLiteral("127.0.0.1:70000") << 37;
    QTest::newRow("port not a number") << QStringLiteral("127.0.0.1:ab") << 37;
    QTest::newRow("unclosed bracket") << QStringLiteral("[::1:37") << 37;
    QTest::newRow("bracketed non-IPv6") << QStringLiteral("[host]:37") << 37;
    QTest::newRow("scheme") << QStringLiteral("ftps://127.0.0.1") << 37;
}

void TestTcpClient::invalidHostFailsAtOnce()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QtTcpClient tcp;
    NoticeRecorder notices(&tcp);
    const CallResult result = tcp.connectToHost(host, port);
    QVERIFY(!result);
    QCOMPARE(result.code, ComponentError::InvalidArgument);
    QCOMPARE(tcp.state(), 0);
    QTest::qWait(20);
    QVERIFY(notices.notices.isEmpty());
}

void TestTcpClient::mustCloseBeforeReuse()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QtTcpClient tcp;
    QVERIFY(tcp.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort()));
    const CallResult again = tcp.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort());
    QVERIFY(!again);
    QCOMPARE(again.code, ComponentError::WrongState);
    tcp.close();
    QVERIFY(tcp.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort()));
    tcp.close();
}

void TestTcpClient::closeDropsPendingNotices()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QtTcpClient tcp;
    NoticeRecorder notices(&tcp);
    QVERIFY(tcp.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort()));
    QTRY_VERIFY(notices.contains(QStringLiteral("connected")));
    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket *peer = server.nextPendingConnection();
    peer->write("x");
    peer->flush();
    QTRY_COMPARE(tcp.bytesAvailable(), 1);
    notices.clear();
    // The data-arrival notice may still be queued; after close() nothing of
    // the old connection is reported.
    peer->write("y");
    peer->disconnectFromHost();
    tcp.close();
    QTest::qWait(100);
    QVERIFY2(notices.notices.isEmpty(), qPrintable(notices.notices.join(QLatin1String(" | "))));
}

void TestTcpClient::floodingPeerIsCutOff()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QtTcpClient tcp;
    NoticeRecorder notices(&tcp);
    QVERIFY(tcp.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort()));
    QVERIFY(server.waitForNewConnection(1000));
    QTcpSocket *peer = server.nextPendingConnection();
    peer->write(QByteArray(QtTcpClient::MaxBufferedBytes * 4, 'z'));
    QTRY_VERIFY(notices.contains(QStringLiteral("error")));
    QCOMPARE(notices.errors().first().section(QLatin1Char(' '), 1, 1).toInt(), ComponentError::ProtocolViolation);
    QVERIFY(tcp.bytesAvailable() <= QtTcpClient::MaxBufferedBytes);
    QVERIFY(tcp.state() != 0);
    tcp.close();
}

QTEST_GUILESS_MAIN(TestTcpClient)
#include "tst_tcpclient.moc"
