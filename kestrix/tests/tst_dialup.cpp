#include "dbus/MockSystemBus.h"
#include "fakes/TrackerFixture.h"

#include "tracker/DialUp.h"
#include "core/NetworkManagerDialUp.h"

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
};

namespace {

const QList<DialUpConnection> TwoConnections{{QStringLiteral("/ac/7"), QStringLiteral("Provider A")},
                                             {QStringLiteral("/ac/3"), QStringLiteral("Mobile B")}};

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
    f.dialUpService->connections = TwoConnections.mid(0, connections);
    QCOMPARE(f.tracker->dialUp().CountDialUpConnections().value_or(-1), expected);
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
    f.tracker->settings.AutoDisconnect = true;
    f.tracker->settings.LOGLink = logLink;
    f.tracker->settings.LOGMail = true; // keeps the exit line either way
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
    f.tracker->settings.AutoDisconnect = autoDisconnect;
    f.tracker->settings.LOGLink = true;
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
    const std::optional<QList<DialUpConnection>> listed = networkManager.activeConnections();
    QVERIFY(listed.has_value());
    QStringList names;
    for (const DialUpConnection &c : *listed)
        names << c.name;
    // The wired connection between them is no dial-up connection.
    QCOMPARE(names, (QStringList{"Provider PPP", "Mobile GSM"}));

    TrackerFixture f;
    Tracker::Options options;
    options.dialUpService = std::make_shared<NetworkManagerDialUp>(bus.connection());
    Tracker tracker(f.scheduler, f.clock, FakeComponents().make(f.scheduler), options);
    tracker.StartTracker();
    tracker.settings.LOGLink = true;
    QCOMPARE(tracker.dialUp().CountDialUpConnections(), std::optional<int>(2));
    tracker.dialUp().HangUpDialUp();

    const QString nm = QStringLiteral("org.freedesktop.NetworkManager");
    QCOMPARE(bus.calls(nm, QStringLiteral("/org/freedesktop/NetworkManager")).filter(QStringLiteral("Deactivate")),
             (QStringList{"DeactivateConnection /org/freedesktop/NetworkManager/ActiveConnection/ppp0",
                          "DeactivateConnection /org/freedesktop/NetworkManager/ActiveConnection/gsm0"}));
    QCOMPARE(tracker.dialUp().CountDialUpConnections(), std::optional<int>(0));
    QCOMPARE(logTexts(f), (QList<QByteArray>{"DUN hangup Provider PPP", "DUN hangup Mobile GSM"}));
}

void TestDialUp::networkManagerAbsent()
{
    // No bus at all.
    NetworkManagerDialUp noBus{QDBusConnection(QString())};
    QVERIFY(!noBus.activeConnections().has_value());

    // A bus without NetworkManager on it.
    MockSystemBus bus(QStringLiteral("timedated"));
    if (!bus.isValid())
        QSKIP(qPrintable(bus.error()));
    NetworkManagerDialUp absent(bus.connection());
    QVERIFY(!absent.activeConnections().has_value());
}

QTEST_GUILESS_MAIN(TestDialUp)
#include "tst_dialup.moc"
