#include "app/DemoDirectory.h"

#include <QtTest>

#include <csignal>

// The demo: whether the machine has a default route (the page then shows
// the machine's address, else 127.0.0.1), what it says, and the page it
// publishes.
class TestDemoDirectory : public QObject
{
    Q_OBJECT
private slots:
    void defaultRouteFromTheRoutingTables_data();
    void defaultRouteFromTheRoutingTables();
    void noticesSayWhereThePageIs_data();
    void noticesSayWhereThePageIs();
    void demoPublishesThePage();
};

namespace {
const QByteArray V4Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
} // namespace

void TestDemoDirectory::defaultRouteFromTheRoutingTables_data()
{
    QTest::addColumn<QByteArray>("v4");
    QTest::addColumn<QByteArray>("v6");
    QTest::addColumn<bool>("found");
    const QByteArray lan = "eth0\t0002000A\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    const QByteArray v4Default = "eth0\t00000000\t0102000A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    const QByteArray v6Lo = "00000000000000000000000000000001 80 00000000000000000000000000000000 00 "
                            "00000000000000000000000000000000 00000000 00000001 00000000 00000001       lo\n";
    const QByteArray v6Unreachable = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                     "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
    const QByteArray v6Default = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                 "fe800000000000000000000000000001 00000400 00000001 00000000 00000003     eth0\n";
    QTest::newRow("nothing at all") << QByteArray() << QByteArray() << false;
    QTest::newRow("the LAN only") << V4Header + lan << v6Lo << false;
    QTest::newRow("IPv4 default") << V4Header + lan + v4Default << v6Lo << true;
    QTest::newRow("the header alone does not count") << V4Header << QByteArray() << false;
    QTest::newRow("IPv6 default") << V4Header + lan << v6Lo + v6Default << true;
    QTest::newRow("IPv6's unreachable default on lo") << V4Header << v6Unreachable << false;
}

void TestDemoDirectory::defaultRouteFromTheRoutingTables()
{
    QFETCH(QByteArray, v4);
    QFETCH(QByteArray, v6);
    QFETCH(bool, found);
    QCOMPARE(DemoDirectory::hasDefaultRoute(v4, v6), found);
}

void TestDemoDirectory::noticesSayWhereThePageIs_data()
{
    QTest::addColumn<bool>("defaultRoute");
    QTest::addColumn<QStringList>("expected");
    const QString first = QStringLiteral("demo: the page is published to /c/kestrix/demo/www/index.html (open "
                                         "file:///c/kestrix/demo/www/index.html); the settings and the log are in "
                                         "/c/kestrix/demo");
    QTest::newRow("a default route") << true << QStringList{first};
    QTest::newRow("none") << false
                          << QStringList{first, QStringLiteral("demo: this machine has no default route, so the page "
                                                               "shows 127.0.0.1")};
}

void TestDemoDirectory::noticesSayWhereThePageIs()
{
    QFETCH(bool, defaultRoute);
    QFETCH(QStringList, expected);
    QCOMPARE(DemoDirectory::notices(QStringLiteral("/c/kestrix/demo"), defaultRoute), expected);
}

void TestDemoDirectory::demoPublishesThePage()
{
    // Needs the folder link kind (RemoteHost file://...); CTest runs it as
    // kestrix_demo_publishes.
    if (qEnvironmentVariableIsEmpty("KESTRIX_DEMO_PUBLISHES"))
        QSKIP("run as kestrix_demo_publishes");
    QTemporaryDir root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("HOME"), root.path());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
    QProcess kestrix;
    kestrix.setProcessEnvironment(env);
    kestrix.setWorkingDirectory(root.path());
    kestrix.start(QStringLiteral(KESTRIX_NOX_BINARY), {QStringLiteral("--demo")});
    QVERIFY(kestrix.waitForStarted());
    const QString page = root.filePath(QStringLiteral("cache/kestrix/demo/www/index.html"));
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(page) && kestrix.state() == QProcess::Running && waited.elapsed() < 10000)
        kestrix.waitForReadyRead(100);
    QFile published(page);
    const bool there = published.open(QIODevice::ReadOnly);
    const QByteArray text = there ? published.readAll() : QByteArray();
    ::kill(pid_t(kestrix.processId()), SIGTERM);
    QVERIFY(kestrix.waitForFinished(40000));
    QVERIFY2(there, kestrix.readAllStandardOutput().constData());
    // The sample, its address marker replaced by a dotted address.
    QVERIFY(text.contains("<h1>This machine's address</h1>"));
    QVERIFY(!text.contains("NOT.ON.LINE.NOW"));
    QVERIFY(QRegularExpression(QStringLiteral("<p class=\"address\">\\d+\\.\\d+\\.\\d+\\.\\d+</p>"))
                .match(QString::fromLatin1(text))
                .hasMatch());
    QCOMPARE(kestrix.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestDemoDirectory)
#include "tst_demodirectory.moc"
