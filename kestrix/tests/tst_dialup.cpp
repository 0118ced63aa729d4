#include "dbus/MockSystemBus.h"
#include "fakes/TrackerFixture.h"

#include "tracker/DialUp.h"
#include "core/NetworkManagerDialUp.h"
#include "feedback/EventLog.h"

#include <QtTest>

// Dial-up control on a scripted connection list, and the NetworkManager
// access against python3-dbusmock on a private system bus.
class TestDialUp : public QObject
{
    Q_OBJECT
private slots:
    void countConnections_data();
    void countConnections();
    void exitHangsUpEveryConnection_data();
    void exitHangsUpEveryConnection();
    void nothingToHangUp_data();
    void nothingToHangUp();
    void networkManagerOnPrivateBus();
    void networkManagerAbsent();
    void networkManagerGateOpensWhenConnected_data();
    void networkManagerGateOpensWhenConnected();
    void networkManagerHangsUpDialUpKindsOnly();
    void ethernetOnlyProbesAndPublishes();
};

namespace {

const QList<DialUpConnection> TwoConnections{{QStringLiteral("/ac/7"), QStringLiteral("Provider A")},
                                             {QStringLiteral("/ac/3"), QStringLiteral("Mobile B")}};

// The answer of a count once it has come: -1 when the connections cannot
// be counted, -2 when no answer came.
int counted(const QFuture<std::optional<int>> &count)
{
    if (!QTest::qWaitFor([&] { return count.isFinished(); }, 10000) || count.resultCount() < 1)
        return -2;
    return count.result().value_or(-1);
}

QList<QByteArray> logTexts(const TrackerFixture &f)
{
    QList<QByteArray> texts;
    for (QByteArray line : f.readFile(QStringLiteral("Kestrix.LOG")).split('\n')) {
        if (line.isEmpty())
            continue;
        line.chop(1); // CR
        texts << line.mid(line.indexOf(": ") + 2);
    }
    return texts;
}

// The dial-up feature beside the fixture's tracker, on the same system
// and settings, logging into the same file as the tracker does.
struct LoneDialUp
{
    EventLog log;
    DialUp dialUp;

    LoneDialUp(TrackerFixture &f, DialUpService &system)
        : log(f.clock, f.records.state), dialUp(f.records.settings, log, system)
    {
        log.setSettings(&f.records.settings);
    }
};

} // namespace

void TestDialUp::countConnections_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<int>("connections");
    QTest::addColumn<int>("expected"); // -1: cannot be counted
    QTest::newRow("no NetworkManager") << false << 0 << -1;
    QTest::newRow("none up") << true << 0 << 0;
    QTest::newRow("two up") << true << 2 << 2;
}

void TestDialUp::countConnections()
{
    QFETCH(bool, available);
    QFETCH(int, connections);
    QFETCH(int, expected);
    TrackerFixture f;
    f.dialUpService->available = available;
    f.dialUpService->connected = connections;
    LoneDialUp lone(f, *f.dialUpService);
    QCOMPARE(counted(lone.dialUp.CountDialUpConnections()), expected);
    QVERIFY(f.dialUpService->hungUp.isEmpty());
}

void TestDialUp::exitHangsUpEveryConnection_data()
{
    QTest::addColumn<bool>("logLink");
    QTest::addColumn<QStringList>("refused");
    QTest::newRow("logged") << true << QStringList();
    QTest::newRow("not logged without LOGLink") << false << QStringList();
    QTest::newRow("refused hang-up, the next still goes") << true << QStringList{QStringLiteral("/ac/7")};
}

void TestDialUp::exitHangsUpEveryConnection()
{
    QFETCH(bool, logLink);
    QFETCH(QStringList, refused);
    TrackerFixture f;
    f.tracker->StartTracker();
    f.records.settings.AutoDisconnect = true;
    f.records.settings.LOGLink = logLink;
    f.records.settings.LOGMail = true; // keeps the exit line either way
    f.dialUpService->available = true;
    f.dialUpService->connections = TwoConnections;
    f.dialUpService->refusedHangUps = refused;
    QStringList order;
    f.dialUpService->onHangUp = [&](const DialUpConnection &c) {
        order << c.name + (QFile::exists(f.path(QStringLiteral("Kestrix.INI"))) ? " after saving" : " before saving");
    };
    QVERIFY(f.tracker->requestClose());
    QVERIFY(f.exited);
    QCOMPARE(f.dialUpService->hungUp, (QStringList{"/ac/7", "/ac/3"}));
    QCOMPARE(order, (QStringList{"Provider A after saving", "Mobile B after saving"}));
    const QList<QByteArray> expected = logLink
        ? QList<QByteArray>{"DUN hangup Provider A", "DUN hangup Mobile B", "Kestrix exit"}
        : QList<QByteArray>{"Kestrix exit"};
    QCOMPARE(logTexts(f), expected);
}

void TestDialUp::nothingToHangUp_data()
{
    QTest::addColumn<bool>("autoDisconnect");
    QTest::addColumn<bool>("available");
    QTest::addColumn<int>("connections");
    QTest::newRow("AutoDisconnect off") << false << true << 2;
    QTest::newRow("none up") << true << true << 0;
    QTest::newRow("cannot be counted") << true << false << 2;
}

void TestDialUp::nothingToHangUp()
{
    QFETCH(bool, autoDisconnect);
    QFETCH(bool, available);
    QFETCH(int, connections);
    TrackerFixture f;
    f.tracker->StartTracker();
    f.records.settings.AutoDisconnect = autoDisconnect;
    f.records.settings.LOGLink = true;
    f.dialUpService->available = available;
    f.dialUpService->connections = TwoConnections.mid(0, connections);
    QVERIFY(f.tracker->requestClose());
    QVERIFY(f.dialUpService->hungUp.isEmpty());
    QCOMPARE(logTexts(f), (QList<QByteArray>{"Kestrix exit"}));
}

void TestDialUp::networkManagerOnPrivateBus()
{
    MockSystemBus bus(QStringLiteral("networkmanager"));
    if (!bus.isValid())
        QSKIP(qPrintable(bus.error()));

    NetworkManagerDialUp networkManager(bus.connection());
    const std::optional<QList<DialUpConnection>> listed = networkManager.dialUpConnections();
    QVERIFY(listed.has_value());
    QStringList names;
    for (const DialUpConnection &c : *listed)
        names << c.name;
    // The wired connection between them is no dial-up connection.
    QCOMPARE(names, (QStringList{"Provider PPP", "Mobile GSM"}));

    auto system = std::make_shared<NetworkManagerDialUp>(bus.connection());
    TrackerFixture f(false, system);
    f.tracker->StartTracker();
    f.records.settings.LOGLink = true;
    LoneDialUp lone(f, *system);
    QCOMPARE(counted(lone.dialUp.CountDialUpConnections()), 3);
    lone.dialUp.HangUpDialUp();

    const QString nm = QStringLiteral("org.freedesktop.NetworkManager");
    QCOMPARE(bus.calls(nm, QStringLiteral("/org/freedesktop/NetworkManager")).filter(QStringLiteral("Deactivate")),
             (QStringList{"DeactivateConnection /org/freedesktop/NetworkManager/ActiveConnection/ppp0",
                          "DeactivateConnection /org/freedesktop/NetworkManager/ActiveConnection/gsm0"}));
    // The wired connection stays and still connects the machine.
    QCOMPARE(counted(lone.dialUp.CountDialUpConnections()), 1);
    QCOMPARE(logTexts(f), (QList<QByteArray>{"DUN hangup Provider PPP", "DUN hangup Mobile GSM"}));
}

void TestDialUp::networkManagerAbsent()
{
    // No bus at all.
    NetworkManagerDialUp noBus{QDBusConnection(QString())};
    QVERIFY(!noBus.dialUpConnections().has_value());
    QCOMPARE(counted(noBus.countConnected()), -1);

    // A bus without NetworkManager on it.
    MockSystemBus bus(QStringLiteral("timedated"));
    if (!bus.isValid())
        QSKIP(qPrintable(bus.error()));
    NetworkManagerDialUp absent(bus.connection());
    QVERIFY(!absent.dialUpConnections().has_value());
    QCOMPARE(counted(absent.countConnected()), -1);
}

namespace {

QString activeConnection(int n)
{
    return QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/c%1").arg(n);
}

} // namespace

void TestDialUp::networkManagerGateOpensWhenConnected_data()
{
    // The system as mockbus.py sets it up: NetworkManager's connectivity
    // state and its active connections. It lists its loopback connection
    // too, which connects the machine to nothing.
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<int>("expected");
    QTest::newRow("Ethernet only") << QStringList{"loopback:lo", "802-3-ethernet:Wired"} << 1;
    QTest::newRow("Wi-Fi only") << QStringList{"loopback:lo", "802-11-wireless:Home"} << 1;
    QTest::newRow("ppp only") << QStringList{"loopback:lo", "ppp:Provider PPP"} << 1;
    QTest::newRow("none") << QStringList{"--connectivity", "1", "loopback:lo"} << 0;
}

void TestDialUp::networkManagerGateOpensWhenConnected()
{
    QFETCH(QStringList, system);
    QFETCH(int, expected);
    MockSystemBus bus(QStringLiteral("networkmanager"), system);
    if (!bus.isValid())
        QSKIP(qPrintable(bus.error()));
    auto manager = std::make_shared<NetworkManagerDialUp>(bus.connection());
    TrackerFixture f(false, manager);
    f.tracker->StartTracker();
    f.records.links[1].Active = true;
    f.records.links[1].RemoteHost = QStringLiteral("host1");
    // The first probe asks NetworkManager. Its answers come in the order
    // asked: once this later count is in, the probe has had its own.
    f.scheduler.advance(100);
    LoneDialUp lone(f, *manager);
    QCOMPARE(counted(lone.dialUp.CountDialUpConnections()), expected);
    QCOMPARE(f.fakes.tcpSocket->calls.filter(QStringLiteral("connect")),
             expected > 0 ? QStringList{"connect host1 21"} : QStringList());
}

void TestDialUp::networkManagerHangsUpDialUpKindsOnly()
{
    MockSystemBus bus(QStringLiteral("networkmanager"),
                      {"loopback:lo", "802-3-ethernet:Wired", "802-11-wireless:Home", "bluetooth/panu:Phone PAN",
                       "ppp:Provider PPP", "pppoe:DSL PPPoE", "adsl:DSL ADSL", "gsm:Mobile GSM", "cdma:Mobile CDMA",
                       "bluetooth/dun:Phone DUN"});
    if (!bus.isValid())
        QSKIP(qPrintable(bus.error()));
    auto system = std::make_shared<NetworkManagerDialUp>(bus.connection());
    TrackerFixture f(false, system);
    f.tracker->StartTracker();
    f.records.settings.LOGLink = true;
    LoneDialUp lone(f, *system);
    lone.dialUp.HangUpDialUp();

    QStringList expected;
    for (int n = 4; n <= 9; ++n)
        expected << QStringLiteral("DeactivateConnection ") + activeConnection(n);
    QCOMPARE(bus.calls(QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("/org/freedesktop/NetworkManager"))
                 .filter(QStringLiteral("Deactivate")),
             expected);
    QCOMPARE(logTexts(f), (QList<QByteArray>{"DUN hangup Provider PPP", "DUN hangup DSL PPPoE", "DUN hangup DSL ADSL",
                                             "DUN hangup Mobile GSM", "DUN hangup Mobile CDMA",
                                             "DUN hangup Phone DUN"}));
    // Ethernet, Wi-Fi and Bluetooth PAN still connect the machine.
    QCOMPARE(counted(lone.dialUp.CountDialUpConnections()), 3);
}

void TestDialUp::ethernetOnlyProbesAndPublishes()
{
    MockSystemBus bus(QStringLiteral("networkmanager"), {"loopback:lo", "802-3-ethernet:Wired"});
    if (!bus.isValid())
        QSKIP(qPrintable(bus.error()));
    TrackerFixture f(false, std::make_shared<NetworkManagerDialUp>(bus.connection()));
    Tracker &tracker = *f.tracker;
    // No Kestrix.INI: every setting has its default.
    tracker.StartTracker();
    QVERIFY(!f.records.settings.DialOnDemand);
    LinkProfile &link = f.records.links[1];
    link.Active = true;
    link.RemoteHost = QStringLiteral("host1");
    link.Template = QStringLiteral("t1.htm");
    link.LocalFile = QStringLiteral("page1.htm");
    link.RemoteFile = QStringLiteral("index.htm");
    f.writeFile(link.Template, "IP NOT.ON.LINE.NOW");

    // The first probe contacts the link's server once NetworkManager has
    // answered, and learns the address.
    f.scheduler.advance(100);
    QTRY_COMPARE(f.fakes.tcpSocket->calls.filter(QStringLiteral("connect")), QStringList{"connect host1 21"});
    f.fakes.tcpSocket->local = QStringLiteral("198.51.100.4");
    f.fakes.tcpSocket->postConnected();
    f.scheduler.runPending();
    QCOMPARE(tracker.model.control(Control::LastUpdate).background, ConnectedColour);

    // ONline publishes the page instead of ending in "FTP AutoSense".
    f.fakes.ftp->servers = {FakeFtpClient::Server::Answers};
    tracker.execute(Command::Online);
    QVERIFY(f.scheduler.advanceUntil([&] { return tracker.publish().state().gLink == 0; }, 60000));
    QCOMPARE(tracker.model.text(Control::Kestrixstatus), QStringLiteral("Online"));
    QCOMPARE(f.fakes.ftp->uploads.size(), 1);
    QCOMPARE(f.fakes.ftp->uploads.constFirst(), qMakePair(QStringLiteral("index.htm"), QByteArray("IP 198.51.100.4")));
}

QTEST_GUILESS_MAIN(TestDialUp)
#include "tst_dialup.moc"
