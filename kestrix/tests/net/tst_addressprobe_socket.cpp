/*
 * Runs a whole Tracker with its network components and the system clock against a QTcpServer in
 * the same process, and reads the outcome from the tracker's model, the scheduler's timers and the
 * event log. Each test listens first, then calls startTracker(), then fills m_records, which the
 * tracker reads when its probe starts. Client and server share one event loop, so nothing moves
 * except inside the QTRY macros. init() and cleanup() give each run a fresh directory, tracker and
 * scheduler, while the server object is reused.
 */
#include "app/NetworkComponents.h"
#include "core/Clock.h"
#include "fakes/WatchedQtScheduler.h"
#include "core/Scheduler.h"
#include "tracker/Tracker.h"
#include "feedback/EventLog.h"
#include "publish/AddressProbe.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

// The address probe in real time on the real TCP client, against a server
// on the loopback interface that accepts and, when told, drops the line.
class TestAddressProbeSocket : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void heldLineShowsTheLocalAddress_data();
    void heldLineShowsTheLocalAddress();
    void refusedHostFallsThroughToTheNextServer();
    void stoppedServerLeavesTheProbeWaiting();

private:
    // Starts the tracker; the probe's first connect follows 100 ms later.
    void startTracker();
    bool listen(const QHostAddress &address);
    QString hostPort() const;
    QString log() const;
    bool connectionUp() const { return m_tracker->ConnectionUp(); }
    QString text(Control c) const { return m_tracker->model.text(c); }
    Colour lastUpdateColour() const { return m_tracker->model.control(Control::LastUpdate).background; }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousDirectory;
    QTcpServer m_server;
    QList<QTcpSocket *> m_accepted; // owned by the server
    std::unique_ptr<WatchedQtScheduler> m_scheduler;
    std::unique_ptr<SystemClock> m_clock;
    TrackerRecords m_records;
    // Built with the scheduler, the clock and the records, so it is declared after them: members
    // are destroyed in reverse order, and the tracker goes first.
    std::unique_ptr<Tracker> m_tracker;
    // The tracker's component, kept for a look at it.
    TcpClient *m_tcpSocket = nullptr;
};

void TestAddressProbeSocket::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_previousDirectory = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_accepted.clear();
    // The handler drains the whole queue, since one signal may stand for several pending
    // connections. cleanup() takes it off again; otherwise every init() would add another to the
    // same server.
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            m_accepted << socket;
    });
    m_scheduler = std::make_unique<WatchedQtScheduler>();
    m_clock = std::make_unique<SystemClock>();
    m_records = TrackerRecords();
    Components components = makeNetworkComponents();
    // Taken before the components are moved into the tracker. The pointer is good only as long as
    // m_tracker lives.
    m_tcpSocket = components.tcpSocket.get();
    m_tracker = std::make_unique<Tracker>(*m_scheduler, *m_clock, m_records, std::move(components), Tracker::Options{});
}

void TestAddressProbeSocket::cleanup()
{
    // The tracker goes before the scheduler it was built with. The accepted sockets are deleted by
    // hand because closing the server only stops it listening.
    m_tracker.reset();
    m_scheduler.reset();
    m_server.close();
    m_server.disconnect(this);
    qDeleteAll(m_accepted);
    m_accepted.clear();
    // Leave the temporary directory before m_dir removes it, so that the process never stands in a
    // deleted one.
    QDir::setCurrent(m_previousDirectory);
    m_dir.reset();
}

void TestAddressProbeSocket::startTracker()
{
    // DialOnDemand: the probe goes ahead whatever the machine's dial-up
    // connections are.
    QFile ini(QStringLiteral("Kestrix.INI"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Kestrix]\r\nLOGReset=True;\r\nLOGConnection=True;\r\nDialOnDemand=True;\r\n");
    ini.close();
    m_tracker->StartTracker();
}

bool TestAddressProbeSocket::listen(const QHostAddress &address)
{
    // Port 0 lets the system choose a free port; hostPort() reads it back, so it is of use only
    // after this call has succeeded.
    return m_server.listen(address, 0);
}

QString TestAddressProbeSocket::hostPort() const
{
    // An IPv6 address needs brackets, or its last group and the port could not be told apart:
    // "::1" with port 5000 gives "[::1]:5000".
    const QHostAddress address = m_server.serverAddress();
    const QString port = QString::number(m_server.serverPort());
    return address.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + address.toString() + QStringLiteral("]:") + port
        : address.toString() + QLatin1Char(':') + port;
}

QString TestAddressProbeSocket::log() const
{
    QFile f(EventLog::fileName());
    // Read anew at every call, and empty while there is no log yet, so it can be polled inside a
    // QTRY macro.
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

void TestAddressProbeSocket::heldLineShowsTheLocalAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("scheme");
    QTest::newRow("IPv4") << "127.0.0.1" << "";
    QTest::newRow("IPv4 behind ftpes://") << "127.0.0.1" << "ftpes://";
    QTest::newRow("IPv6") << "::1" << "";
}

void TestAddressProbeSocket::heldLineShowsTheLocalAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, scheme);
    // A machine without IPv6 cannot listen on "::1"; that row is skipped, not failed.
    if (!listen(QHostAddress(address)))
        QSKIP(qPrintable(QStringLiteral("cannot listen on %1: %2").arg(address, m_server.errorString())));
    startTracker();
    // The record is filled before the event loop runs again, so the probe's first connect, due 100
    // ms after the start, finds it.
    LinkProfile &link = m_records.links[1];
    link.Active = true;
    link.RemoteHost = scheme + hostPort();

    QTRY_COMPARE_WITH_TIMEOUT(m_accepted.size(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(connectionUp(), 5000);
    QCOMPARE(text(Control::LocalHost), address);
    QCOMPARE(lastUpdateColour(), ConnectedColour);
    QVERIFY2(text(Control::LastUpdate).endsWith(QStringLiteral(" (link#1)")), qPrintable(text(Control::LastUpdate)));
    QVERIFY(m_tcpSocket->state() != 0);
    QVERIFY(!m_scheduler->timer("TimerReconnect").isActive());
    // "::1" becomes the last address seen; "127.0.0.1" never replaces it.
    QCOMPARE(m_tracker->addressProbe().state().gOldIP, address);
    QVERIFY(log().contains(QStringLiteral(": TCP connected to %1\r\n").arg(address)));
    // Kept to show that losing the line changes the colour but leaves the text of the last update
    // as it was.
    const QString stamp = text(Control::LastUpdate);

    // The server drops the line: it counts as lost, and the same server is
    // contacted again shortly after.
    m_accepted.first()->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(!connectionUp(), 5000);
    QCOMPARE(lastUpdateColour(), AddressProbe::LostColour);
    QCOMPARE(text(Control::LastUpdate), stamp);
    QCOMPARE(text(Control::LocalHost), QStringLiteral("127.0.0.1"));
    QCOMPARE(m_scheduler->timer("TimerReconnect").interval(), 800);
    QVERIFY(log().contains(QStringLiteral(": TCP disconnected from %1\r\n").arg(address)));
    // The list still holds the first, dropped socket, so the second contact makes the size 2.
    QTRY_COMPARE_WITH_TIMEOUT(m_accepted.size(), 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(connectionUp(), 5000);
    QCOMPARE(text(Control::LocalHost), address);
    QVERIFY(text(Control::LastUpdate).endsWith(QStringLiteral(" (link#1)")));
}

void TestAddressProbeSocket::refusedHostFallsThroughToTheNextServer()
{
    QVERIFY(listen(QHostAddress::LocalHost));
    startTracker();
    // The TCP client refuses the first host at once; the mailbox's server,
    // behind its scheme, is tried in the same probe.
    m_records.links[2].Active = true;
    m_records.links[2].RemoteHost = QStringLiteral("no such host!");
    m_records.mailboxes[3].POPActive = true;
    m_records.mailboxes[3].POPServer = QStringLiteral("pop3://") + hostPort();
    QTRY_VERIFY_WITH_TIMEOUT(connectionUp(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_accepted.size(), 1, 5000);
    // The suffix names the slot that answered: mail#3 is mailboxes[3], so links[2] was passed
    // over.
    QVERIFY2(text(Control::LastUpdate).endsWith(QStringLiteral(" (mail#3)")), qPrintable(text(Control::LastUpdate)));
    QCOMPARE(text(Control::LocalHost), QStringLiteral("127.0.0.1"));
}

void TestAddressProbeSocket::stoppedServerLeavesTheProbeWaiting()
{
    QVERIFY(listen(QHostAddress::LocalHost));
    startTracker();
    m_records.links[1].Active = true;
    m_records.links[1].RemoteHost = hostPort();
    QTRY_VERIFY_WITH_TIMEOUT(connectionUp(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_accepted.size(), 1, 5000);

    // The server goes away: the reconnect 800 ms later is refused, and the
    // probe waits for its next turn.
    m_server.close();
    m_accepted.first()->disconnectFromHost();
    // A refused reconnect has its own log line, "lost connection to", unlike the "disconnected
    // from" of a dropped line. Waiting for it makes sure that the 800 ms retry is over before the
    // state is checked.
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral(": TCP lost connection to 127.0.0.1\r\n")), 5000);
    QVERIFY(!connectionUp());
    QCOMPARE(text(Control::LastUpdate), QStringLiteral("not connected"));
    QCOMPARE(lastUpdateColour(), AddressProbe::ProbingColour);
    QCOMPARE(text(Control::LocalHost), QStringLiteral("127.0.0.1"));
    QVERIFY(m_scheduler->timer("TimerReconnect").isActive());
    // After the refusal the timer has gone from the short 800 ms retry to 15000 ms, and the text
    // of the last update, kept through a mere drop, is now "not connected".
    QCOMPARE(m_scheduler->timer("TimerReconnect").interval(), 15000);
}

QTEST_GUILESS_MAIN(TestAddressProbeSocket)
#include "tst_addressprobe_socket.moc"
