// Probes against hosts in a private network namespace: 192.0.2.1 is a local
// address there, 192.0.2.99 has a neighbour entry but nothing behind it, so
// every packet to it is silently lost. Needs root (ip netns); skipped
// otherwise.
#include "LoopbackSockets.h"

#include "engine/CItem.h"
#include "engine/FileDescriptor.h"
#include "engine/HostResolver.h"
#include "engine/IcmpEcho.h"
#include "engine/ListArchive.h"
#include "engine/SocketProbe.h"

#include <QElapsedTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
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
    void nameResolvingOnlyToIpv6();

private:
    bool ip(const QStringList &arguments);
    // Runs fn on a thread of its own that has joined the namespace.
    bool inNamespace(const std::function<void()> &fn);

    QString m_name;
    QString m_etcDir; // per-namespace /etc files for "ip netns exec"
    bool m_created = false;
    bool m_createdEtcNetns = false;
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
        {"-n", n, "addr", "add", "2001:db8::1/64", "dev", "vq0", "nodad"},
        {"-n", n, "neigh", "add", "192.0.2.99", "lladdr", "02:00:00:00:00:99", "dev", "vq0", "nud", "permanent"},
        // Let every group open ICMP datagram sockets in there.
        {"netns", "exec", n, "sysctl", "-q", "-w", "net.ipv4.ping_group_range=0 2147483647"},
    };
    for (const QStringList &step : setup) {
        if (!ip(step))
            QSKIP("cannot set up the test network namespace");
    }
    // Programs run with "ip netns exec" see this hosts file: a name that
    // resolves to an IPv6 address only.
    m_createdEtcNetns = !QFileInfo::exists(QStringLiteral("/etc/netns"));
    m_etcDir = QStringLiteral("/etc/netns/") + m_name;
    if (QDir().mkpath(m_etcDir)) {
        QFile hosts(m_etcDir + QStringLiteral("/hosts"));
        if (hosts.open(QIODevice::WriteOnly))
            hosts.write("127.0.0.1 localhost\n2001:db8::1 v6only.hollerix.test\n");
    }
}

void TestIcmpNamespace::cleanupTestCase()
{
    if (!m_etcDir.isEmpty())
        QDir(m_etcDir).removeRecursively();
    if (m_createdEtcNetns)
        QDir().rmdir(QStringLiteral("/etc/netns"));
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
        ok = SocketProbe().check(item) ? 1 : 0;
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
        ok = SocketProbe().check(item) ? 1 : 0;
        elapsed = clock.elapsed();
    }));
    QCOMPARE(ok, 0);
    // The echo waits its full 10 seconds for a reply, and not much longer.
    QVERIFY2(elapsed >= 9900 && elapsed < 12000, qPrintable(QString::number(elapsed)));
}

void TestIcmpNamespace::nameResolvingOnlyToIpv6()
{
    const QString hollerix = qEnvironmentVariable("HOLLERIX_BIN");
    if (hollerix.isEmpty())
        QSKIP("HOLLERIX_BIN not set");
    if (!QFile::exists(m_etcDir + QStringLiteral("/hosts")))
        QSKIP("cannot write the namespace's hosts file");

    // A listening socket inside the namespace, on the IPv6 address.
    FileDescriptor server;
    quint16 port = 0;
    QVERIFY(inNamespace([&] {
        server.reset(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, "2001:db8::1", &addr.sin6_addr);
        socklen_t length = sizeof addr;
        if (::bind(server.get(), reinterpret_cast<sockaddr *>(&addr), length) == 0 && ::listen(server.get(), 8) == 0
            && ::getsockname(server.get(), reinterpret_cast<sockaddr *>(&addr), &length) == 0)
            port = ntohs(addr.sin6_port);
    }));
    QVERIFY(port != 0);

    CItemList list;
    CItem icmp;
    icmp.m_nKind = CItem::kindIcmp;
    icmp.m_strAddress = "v6only.hollerix.test";
    list.append(icmp);
    CItem connect;
    connect.m_strAddress = "v6only.hollerix.test";
    connect.m_nPort = port;
    list.append(connect);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v6.hxl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(*ListArchive::write(list));
    file.close();

    QProcess check;
    check.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"), m_name, hollerix,
                                       QStringLiteral("--check"), path});
    QVERIFY(check.waitForFinished(30000));
    QCOMPARE(QString::fromLocal8Bit(check.readAllStandardOutput()),
             QStringLiteral("v6only.hollerix.test\tICMP\tYes\nv6only.hollerix.test\t%1\tYes\n").arg(port));
    QCOMPARE(check.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestIcmpNamespace)
#include "tst_icmpnamespace.moc"
