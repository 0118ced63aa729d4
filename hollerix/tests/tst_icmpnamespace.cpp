// Probes against hosts in a private network namespace: 192.0.2.1 is a local
// address there, 192.0.2.99 has a neighbour entry but nothing behind it, so
// every packet to it is silently lost. Needs root (ip netns); skipped
// otherwise.
#include "CItem.h"
#include "FileDescriptor.h"
#include "HostResolver.h"
#include "IcmpEcho.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <thread>
#include <unistd.h>

class TestIcmpNamespace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void answeringHost_data();
    void answeringHost();
    void connectRefusedAtOnce();
    void silentHostTimesOutAfterTenSeconds();

private:
    bool ip(const QStringList &arguments);
    // Runs fn on a thread of its own that has joined the namespace.
    bool inNamespace(const std::function<void()> &fn);

    QString m_name;
    bool m_created = false;
};

bool TestIcmpNamespace::ip(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("ip"), arguments);
    if (!process.waitForFinished(10000))
        return false;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << "ip" << arguments.join(QLatin1Char(' ')) << ":" << process.readAllStandardError();
        return false;
    }
    return true;
}

bool TestIcmpNamespace::inNamespace(const std::function<void()> &fn)
{
    bool joined = false;
    std::thread worker([&] {
        const QByteArray path = "/run/netns/" + m_name.toLatin1();
        FileDescriptor fd(::open(path.constData(), O_RDONLY | O_CLOEXEC));
        if (!fd.isValid() || ::setns(fd.get(), CLONE_NEWNET) != 0)
            return;
        joined = true;
        fn();
    });
    worker.join();
    return joined;
}

void TestIcmpNamespace::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("network namespaces need root");
    m_name = QStringLiteral("hxtest-%1").arg(QCoreApplication::applicationPid());
    if (!ip({QStringLiteral("netns"), QStringLiteral("add"), m_name}))
        QSKIP("cannot create a network namespace here");
    m_created = true;
    const QString n = m_name;
    const QList<QStringList> setup = {
        {"-n", n, "link", "set", "lo", "up"},
        {"-n", n, "link", "add", "vq0", "type", "veth", "peer", "name", "vq1"},
        {"-n", n, "link", "set", "vq1", "address", "02:00:00:00:00:99"},
        {"-n", n, "addr", "add", "192.0.2.1/24", "dev", "vq0"},
        {"-n", n, "link", "set", "vq0", "up"},
        {"-n", n, "link", "set", "vq1", "up"},
        {"-n", n, "neigh", "add", "192.0.2.99", "lladdr", "02:00:00:00:00:99", "dev", "vq0", "nud", "permanent"},
        // Let every group open ICMP datagram sockets in there.
        {"netns", "exec", n, "sysctl", "-q", "-w", "net.ipv4.ping_group_range=0 2147483647"},
    };
    for (const QStringList &step : setup) {
        if (!ip(step))
            QSKIP("cannot set up the test network namespace");
    }
}

void TestIcmpNamespace::cleanupTestCase()
{
    if (m_created)
        ip({QStringLiteral("netns"), QStringLiteral("delete"), m_name});
}

void TestIcmpNamespace::answeringHost_data()
{
    QTest::addColumn<bool>("forceRaw");
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("datagram socket, veth address") << false << QByteArray("192.0.2.1");
    QTest::newRow("datagram socket, loopback") << false << QByteArray("127.0.0.1");
    QTest::newRow("raw socket, veth address") << true << QByteArray("192.0.2.1");
}

void TestIcmpNamespace::answeringHost()
{
    QFETCH(bool, forceRaw);
    QFETCH(QByteArray, address);
    IcmpEcho::Result result;
    const IcmpEcho echo(forceRaw ? IcmpEcho::SocketOpener([](int d, int t, int p) {
        if ((t & 0xF) == SOCK_DGRAM) {
            errno = EACCES;
            return -1;
        }
        return ::socket(d, t, p);
    })
                                 : IcmpEcho::SocketOpener());
    QVERIFY(inNamespace([&] { result = echo.echo(*HostResolver::resolve(address)); }));
    QCOMPARE(result.socketKind, forceRaw ? IcmpEcho::SocketKind::Raw : IcmpEcho::SocketKind::Datagram);
    QVERIFY(result.replied);
}

void TestIcmpNamespace::connectRefusedAtOnce()
{
    qint32 ok = -1;
    qint64 elapsed = 0;
    CItem item;
    item.m_nKind = CItem::kindConnect;
    item.m_strAddress = "192.0.2.1";
    item.m_nPort = 80;
    QVERIFY(inNamespace([&] {
        QElapsedTimer clock;
        clock.start();
        ok = item.Check();
        elapsed = clock.elapsed();
    }));
    QCOMPARE(ok, 0);
    QVERIFY2(elapsed < 3000, qPrintable(QString::number(elapsed)));
}

void TestIcmpNamespace::silentHostTimesOutAfterTenSeconds()
{
    qint32 ok = -1;
    qint64 elapsed = 0;
    CItem item;
    item.m_nKind = CItem::kindIcmp;
    item.m_strAddress = "192.0.2.99";
    QVERIFY(inNamespace([&] {
        QElapsedTimer clock;
        clock.start();
        ok = item.Check();
        elapsed = clock.elapsed();
    }));
    QCOMPARE(ok, 0);
    // The echo waits its full 10 seconds for a reply, and not much longer.
    QVERIFY2(elapsed >= 9900 && elapsed < 12000, qPrintable(QString::number(elapsed)));
}

QTEST_GUILESS_MAIN(TestIcmpNamespace)
#include "tst_icmpnamespace.moc"
