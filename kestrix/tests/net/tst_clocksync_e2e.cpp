/*
 * Runs the tracker's SyncTimeButton command against real TCP servers and checks the time it would
 * set, the panel texts and the log. Each test gets a new tracker, scheduler and recording setter
 * from init(), names a server in m_records.settings and executes the command; the reply comes
 * through the Qt event loop, which the QTRY macros keep turning. One test compares with the
 * machine's clock and allows a few seconds, the other plays fixed bytes and expects an exact time
 * or a refusal.
 */
#include "PeerInfo.h"
#include "ScriptedServer.h"
#include "fakes/FakeClockSetter.h"

#include "app/NetworkComponents.h"
#include "clock/ClockSync.h"
#include "core/Clock.h"
#include "fakes/WatchedQtScheduler.h"
#include "tracker/Tracker.h"

#include <QtTest>

// Clock synchronization in real time through the real TCP client: from
// xinetd's RFC 868 time service, and from scripted servers for fixed
// replies. The clock is set on a recording fake, never the machine's own.
class TestClockSyncEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void setsTheTimeOfTheTimeServer();
    void fixedReplyFromAScriptedServer_data();
    void fixedReplyFromAScriptedServer();

private:
    void synchronizeWith(const QString &server);

    QTemporaryDir m_dir;
    QString m_previousDirectory;
    std::unique_ptr<WatchedQtScheduler> m_scheduler;
    std::unique_ptr<SystemClock> m_clock;
    std::shared_ptr<FakeClockSetter> m_setter;
    TrackerRecords m_records;
    std::unique_ptr<Tracker> m_tracker;
    // The tracker's component, kept for a look at it.
    TcpClient *m_ntp = nullptr;
};

void TestClockSyncEndToEnd::init()
{
    m_previousDirectory = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    // m_dir outlives the single test, so the log of the one before is removed; the bad-reply check
    // reads the end of this file.
    QFile::remove(QStringLiteral("Kestrix.LOG"));
    m_scheduler = std::make_unique<WatchedQtScheduler>();
    m_clock = std::make_unique<SystemClock>();
    m_setter = std::make_shared<FakeClockSetter>();
    Tracker::Options options;
    options.clockSetter = m_setter;
    m_records = TrackerRecords();
    Components components = makeNetworkComponents();
    // Taken before the move below empties components.
    m_ntp = components.ntp.get();
    m_tracker = std::make_unique<Tracker>(*m_scheduler, *m_clock, m_records, std::move(components), options);
    m_tracker->StartTracker();
    m_scheduler->timer("TimerReconnect").stop(); // the address counts as known; no probe interferes
    m_records.settings.NTPactive = true;
    m_records.settings.useRegistryTimeZoneInfo = true;
}

void TestClockSyncEndToEnd::cleanup()
{
    // The tracker was built on the scheduler, clock and records, so it goes first, before init()
    // replaces them.
    m_tracker.reset();
    QDir::setCurrent(m_previousDirectory);
}

void TestClockSyncEndToEnd::synchronizeWith(const QString &server)
{
    m_records.settings.NTPServer = server;
    m_tracker->execute(Command::SyncTimeButton);
    // Read before the event loop turns again: execute() itself has to set this text.
    QCOMPARE(m_tracker->model.text(Control::StatusPanel1), QStringLiteral("Connecting"));
    QTRY_VERIFY_WITH_TIMEOUT(m_tracker->model.text(Control::StatusPanel1) == QStringLiteral("Disconnected"), 10000);
}

void TestClockSyncEndToEnd::setsTheTimeOfTheTimeServer()
{
    const PeerInfo peer = PeerInfo::load(QStringLiteral("xinetd-time"));
    QVERIFY2(peer.isValid(), qPrintable(peer.error));
    synchronizeWith(peer.hostPort());
    QCOMPARE(m_setter->settings.size(), 1);
    QVERIFY(!m_scheduler->timer("TimerNTP").isActive());

    // xinetd serves this machine's clock; what would be set is its local
    // reading, one second early, in whole seconds.
    const QDateTime nowLocal = QDateTime::currentDateTime();
    // The setter records the local reading labelled as UTC. Now gets the same label, or secsTo()
    // would count the zone's offset as well; 11:15:29 set against a wall clock of 11:15:31 gives
    // 2.
    const QDateTime nowWall(nowLocal.date(), nowLocal.time(), Qt::UTC);
    const qint64 behind = m_setter->settings.constFirst().secsTo(nowWall);
    QVERIFY2(behind >= 0 && behind <= 4, qPrintable(QString::number(behind)));

    const QString correction = m_tracker->model.text(Control::LastCorrection);
    static const QRegularExpression pattern(QStringLiteral(" \\((-?\\d+) sec\\)$"));
    const QRegularExpressionMatch match = pattern.match(correction);
    QVERIFY2(match.hasMatch(), qPrintable(correction));
    // Allows -1 to 5 seconds: "(4 sec)" is 2 away from 2 and passes, "(6 sec)" is 4 away and
    // fails.
    QVERIFY2(qAbs(match.captured(1).toInt() - 2) <= 3, qPrintable(correction));
    // The offset comes off the recorded setting, not off now, so the text can match to the second;
    // at UTC+2, 13:00:00 becomes 11:00:00.
    const QDateTime utc = m_setter->settings.constFirst().addSecs(-nowLocal.offsetFromUtc());
    QCOMPARE(m_tracker->model.text(Control::StatusPanel3), ClockSync::generalDate(utc, QLocale::system()));
}

void TestClockSyncEndToEnd::fixedReplyFromAScriptedServer_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("panel3");
    QTest::addColumn<int>("clocksSet");
    QTest::newRow("1996") << QByteArray::fromHex("B66404C2") << QString() << 1;
    // The same four bytes and one more: the length alone makes the reply bad, and no clock is set.
    QTest::newRow("5 bytes") << QByteArray::fromHex("B66404C200") << QStringLiteral("bad NTP reply") << 0;
}

void TestClockSyncEndToEnd::fixedReplyFromAScriptedServer()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, panel3);
    QFETCH(int, clocksSet);
    ScriptedServer server(reply, {});
    m_records.settings.useRegistryTimeZoneInfo = false;
    // 0xB66404C2 is 3060008130 seconds since 1900, 18:15:30 UTC on 19 December 1996; less 420
    // minutes that is 11:15:30, and one second early 11:15:29.
    m_records.settings.UTCoffset = 420;
    if (clocksSet) {
        synchronizeWith(server.hostPort());
        QCOMPARE(m_setter->settings,
                 (QList<QDateTime>{QDateTime(QDate(1996, 12, 19), QTime(11, 15, 29), Qt::UTC)}));
        return;
    }
    m_records.settings.NTPServer = server.hostPort();
    m_tracker->execute(Command::SyncTimeButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_tracker->model.text(Control::StatusPanel3), panel3, 10000);
    QVERIFY(m_setter->settings.isEmpty());
    QFile log(QStringLiteral("Kestrix.LOG"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().endsWith(": bad NTP reply from " + server.hostPort().toLatin1() + "\r\n"));
    QCOMPARE(m_ntp->state(), 0);
}

QTEST_GUILESS_MAIN(TestClockSyncEndToEnd)
#include "tst_clocksync_e2e.moc"
