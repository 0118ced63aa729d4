#include "fakes/TrackerFixture.h"

#include "clock/ClockSync.h"
#include "core/Scheduler.h"
#include "publish/PublishRun.h"

#include <QtTest>

using Server = FakeFtpClient::Server;

// Clock synchronization from a scripted time server in virtual time; the
// clock is set on a recording fake.
class TestClockSync : public QObject
{
    Q_OBJECT
private slots:
    void serverCountToUtc_data();
    void serverCountToUtc();
    void replySetsTheClock_data();
    void replySetsTheClock();
    void clockThatAgreesShowsOneSecond();
    void panelTextsOfARequest();
    void badReplyLength_data();
    void badReplyLength();
    void serverSilentForThirtySeconds();
    void connectCallFails();
    void noConnectionUp();
    void menuEntryInertWithoutNTPactive();
    void replyWithoutNTPactiveLeavesTheClock();
    void synchronizedLineUnderLOGTime();
    void refusedClockSettingIsABadReply();
    void secondRequestEndsTheFirst();
    void abortEndsTheRequest();
    void afterPublishingRun_data();
    void afterPublishingRun();
};

namespace {

const QString Server1 = QStringLiteral("time.test");

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

QByteArray bigEndian(quint32 n)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((n >> (24 - 8 * i)) & 0xff);
    return bytes;
}

// A started tracker with clock synchronization on and an address known.
void start(TrackerFixture &f)
{
    f.tracker->StartTracker();
    f.holdAddressProbe();
    f.records.settings.NTPactive = true;
    f.records.settings.NTPServer = Server1;
    f.records.settings.useRegistryTimeZoneInfo = false;
    f.records.settings.UTCoffset = 420;
    f.fakes.ntp->host = Server1;
}

// One request answered with these bytes.
void requestAnswered(TrackerFixture &f, const QByteArray &reply)
{
    f.tracker->execute(Command::SyncTimeButton);
    f.fakes.ntp->postConnected();
    f.fakes.ntp->postData(reply);
    f.scheduler.runPending();
}

QList<QByteArray> logLines(const TrackerFixture &f)
{
    QList<QByteArray> lines = f.readFile(QStringLiteral("Kestrix.LOG")).split('\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

QString panel(const TrackerFixture &f, Control c)
{
    return f.tracker->model.text(c);
}

} // namespace

void TestClockSync::serverCountToUtc_data()
{
    QTest::addColumn<quint32>("seconds");
    QTest::addColumn<QDateTime>("expected");
    // One second early throughout, as the program has always read the count.
    QTest::newRow("1996") << 0xB66404C2u << utc(1996, 12, 19, 18, 15, 29);
    QTest::newRow("1980 epoch") << 0x96792481u << utc(1980, 1, 1);
    QTest::newRow("before 1980") << 0x96792480u << utc(1979, 12, 31, 23, 59, 59);
    QTest::newRow("1968, first of era 0") << 0x80000000u << utc(1968, 1, 20, 3, 14, 7);
    QTest::newRow("last of era 0") << 0xFFFFFFFFu << utc(2036, 2, 7, 6, 28, 14);
    QTest::newRow("wrapped to 0") << 0x00000000u << utc(2036, 2, 7, 6, 28, 15);
    QTest::newRow("2050, era 1") << 0x1AECAFC1u << utc(2050, 6, 1, 12, 0, 0);
}

void TestClockSync::serverCountToUtc()
{
    QFETCH(quint32, seconds);
    QFETCH(QDateTime, expected);
    QCOMPARE(ClockSync::serverTimeToUtc(seconds), expected);
}

void TestClockSync::replySetsTheClock_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("systemZone");
    QTest::addColumn<int>("utcOffset");
    QTest::addColumn<int>("zoneOffsetSeconds");
    QTest::addColumn<QString>("panel3");
    QTest::addColumn<QDateTime>("clockSetTo");
    QTest::addColumn<QString>("correction");

    const QByteArray y1996 = QByteArray::fromHex("B66404C2");
    // The zone offset a row does not use is set to something else, so a
    // mix-up shows.
    QTest::newRow("UTCoffset 420") << y1996 << false << 420 << 3600 << "12/19/96 6:15:29 PM"
                                   << utc(1996, 12, 19, 11, 15, 29) << "12/19/96 11:15:29 AM (946785137 sec)";
    QTest::newRow("UTCoffset -60") << y1996 << false << -60 << -25200 << "12/19/96 6:15:29 PM"
                                   << utc(1996, 12, 19, 19, 15, 29) << "12/19/96 7:15:29 PM (946756337 sec)";
    QTest::newRow("system zone UTC-7") << y1996 << true << 0 << -25200 << "12/19/96 6:15:29 PM"
                                       << utc(1996, 12, 19, 11, 15, 29) << "12/19/96 11:15:29 AM (946785137 sec)";
    QTest::newRow("system zone UTC+1") << y1996 << true << 420 << 3600 << "12/19/96 6:15:29 PM"
                                       << utc(1996, 12, 19, 19, 15, 29) << "12/19/96 7:15:29 PM (946756337 sec)";
    QTest::newRow("midnight shows the date alone") << QByteArray::fromHex("96792481") << true << 420 << 0 << "1/1/80"
                                                   << utc(1980, 1, 1) << "1/1/80 (1482246466 sec)";
    QTest::newRow("after the 2036 wrap") << QByteArray::fromHex("00000000") << true << 0 << 0
                                         << "2/7/36 6:28:15 AM" << utc(2036, 2, 7, 6, 28, 15)
                                         << "2/7/36 6:28:15 AM (-288199229 sec)";
}

void TestClockSync::replySetsTheClock()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, systemZone);
    QFETCH(int, utcOffset);
    QFETCH(int, zoneOffsetSeconds);
    QFETCH(QString, panel3);
    QFETCH(QDateTime, clockSetTo);
    QFETCH(QString, correction);

    TrackerFixture f;
    start(f);
    f.records.settings.useRegistryTimeZoneInfo = systemZone;
    f.records.settings.UTCoffset = utcOffset;
    f.clock.setUtcOffsetSeconds(zoneOffsetSeconds);
    requestAnswered(f, reply);

    QCOMPARE(f.clockSetter->settings, (QList<QDateTime>{clockSetTo}));
    QCOMPARE(panel(f, Control::StatusPanel3), panel3);
    QCOMPARE(panel(f, Control::StatusPanel1), QStringLiteral("Disconnected"));
    QCOMPARE(panel(f, Control::LastCorrection), correction);
    QVERIFY(!f.scheduler.timer("TimerNTP").isActive());
    QCOMPARE(f.fakes.ntp->calls, (QStringList{"connect time.test 37", "close"}));
    // Nothing logged with every gate off.
    QVERIFY(!QFile::exists(f.path(QStringLiteral("Kestrix.LOG"))));
}

void TestClockSync::clockThatAgreesShowsOneSecond()
{
    TrackerFixture f;
    start(f);
    f.records.settings.useRegistryTimeZoneInfo = true;
    f.clock.setUtcOffsetSeconds(3600);
    f.scheduler.advance(5000);
    // The PC clock reads 15:07:50 local, 14:07:50 UTC; the server is one
    // second ahead of what the program makes of its count.
    const QDateTime serverUtc = utc(2026, 12, 20, 14, 7, 51);
    const qint64 since1900 = utc(1900, 1, 1).secsTo(serverUtc);
    requestAnswered(f, bigEndian(quint32(since1900)));
    QCOMPARE(f.clockSetter->settings, (QList<QDateTime>{utc(2026, 12, 20, 15, 7, 50)}));
    QCOMPARE(panel(f, Control::LastCorrection), QStringLiteral("12/20/26 3:07:50 PM (1 sec)"));
}

void TestClockSync::panelTextsOfARequest()
{
    TrackerFixture f;
    start(f);
    f.tracker->model.setText(Control::StatusPanel3, QStringLiteral("earlier reply"));
    f.tracker->execute(Command::SyncTimeButton);
    QCOMPARE(panel(f, Control::StatusPanel1), QStringLiteral("Connecting"));
    QCOMPARE(panel(f, Control::StatusPanel3), QString());
    QCOMPARE(f.fakes.ntp->calls, (QStringList{"connect time.test 37"}));
    QVERIFY(f.scheduler.timer("TimerNTP").isActive());
    QCOMPARE(f.scheduler.timer("TimerNTP").interval(), 30000);

    f.fakes.ntp->host = QStringLiteral("192.0.2.37");
    f.fakes.ntp->postConnected();
    f.scheduler.runPending();
    QCOMPARE(panel(f, Control::StatusPanel1), QStringLiteral("Connected"));
    QCOMPARE(panel(f, Control::StatusPanel3), QStringLiteral("192.0.2.37"));

    f.fakes.ntp->postData(QByteArray::fromHex("B66404C2"));
    f.scheduler.runPending();
    QCOMPARE(panel(f, Control::StatusPanel1), QStringLiteral("Disconnected"));
    QCOMPARE(panel(f, Control::StatusPanel3), QStringLiteral("12/19/96 6:15:29 PM"));
    // Nothing is ever sent to the server, and the program closes.
    QCOMPARE(f.fakes.ntp->socketState, 0);
    // The handled request leaves no time-out behind.
    f.scheduler.advance(60000);
    QCOMPARE(panel(f, Control::StatusPanel3), QStringLiteral("12/19/96 6:15:29 PM"));
}

void TestClockSync::badReplyLength_data()
{
    QTest::addColumn<QList<QByteArray>>("parts");
    QTest::newRow("3 bytes") << QList<QByteArray>{QByteArray::fromHex("B66404")};
    QTest::newRow("5 bytes") << QList<QByteArray>{QByteArray::fromHex("B66404C200")};
    QTest::newRow("4 bytes in two parts") << QList<QByteArray>{QByteArray::fromHex("B664"), QByteArray::fromHex("04C2")};
}

void TestClockSync::badReplyLength()
{
    QFETCH(QList<QByteArray>, parts);
    TrackerFixture f;
    start(f);
    // Every gate off: the line is written all the same.
    f.tracker->execute(Command::SyncTimeButton);
    f.fakes.ntp->postConnected();
    for (const QByteArray &part : parts)
        f.fakes.ntp->postData(part);
    f.scheduler.runPending();

    QVERIFY(f.clockSetter->settings.isEmpty());
    QCOMPARE(panel(f, Control::StatusPanel3), QStringLiteral("bad NTP reply"));
    QCOMPARE(panel(f, Control::LastCorrection), QStringLiteral("NTP time"));
    QCOMPARE(f.fakes.ntp->calls, (QStringList{"connect time.test 37", "close"}));
    const QList<QByteArray> lines = logLines(f);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].endsWith(": bad NTP reply from time.test\r"), lines[0].constData());

    // The time-out still ends the request 30 s after its start.
    QVERIFY(f.scheduler.timer("TimerNTP").isActive());
    f.scheduler.advance(29999);
    QCOMPARE(panel(f, Control::StatusPanel3), QStringLiteral("bad NTP reply"));
    f.scheduler.advance(1);
    QCOMPARE(panel(f, Control::StatusPanel1), QStringLiteral("Disconnected"));
    QCOMPARE(panel(f, Control::StatusPanel3), QStringLiteral("timer server delay too big"));
    QVERIFY(!f.scheduler.timer("TimerNTP").isActive());
}

void TestClockSync::serverSilentForThirtySeconds()
{
    TrackerFixture f;
    start(f);
    f.tracker->execute(Command::SyncTimeButton);
    f.fakes.ntp->postConnected();
    f.scheduler.advance(29999);
    QCOMPARE(panel(f, Control::StatusPanel1), QStringLiteral("Connected"));
    f.scheduler.advance(1);
    QCOMPARE(panel(f, Control::StatusPanel1), QStringLiteral("Disconnected"));
    QCOMPARE(panel(f, Control::StatusPanel3), QStringLiteral("timer server delay too big"));
    QCOMPARE(f.fakes.ntp->calls, (QStringList{"connect time.test 37", "close"}));
    QVERIFY(!f.scheduler.timer("TimerNTP").isActive());
    QVERIFY(f.clockSetter->settings.isEmpty());
    QVERIFY(!QFile::exists(f.path(QStringLiteral("Kestrix.LOG"))));
}

void TestClockSync::connectCallFails()
{
    TrackerFixture f;
    start(f);
    f.fakes.ntp->connectResult = CallResult::failure(ComponentError::InvalidArgument, QStringLiteral("bad host"));
    f.tracker->execute(Command::SyncTimeButton);
    QCOMPARE(panel(f, Control::StatusPanel1), QStringLiteral("Disconnected"));
    QCOMPARE(panel(f, Control::StatusPanel3), Server1);
    QVERIFY(f.scheduler.timer("TimerNTP").isActive());
    f.scheduler.advance(30000);
    QCOMPARE(panel(f, Control::StatusPanel3), QStringLiteral("timer server delay too big"));
    // The socket never opened: nothing to close.
    QCOMPARE(f.fakes.ntp->calls, (QStringList{"connect time.test 37"}));
}

void TestClockSync::noConnectionUp()
{
    TrackerFixture f;
    start(f);
    f.breakLine();
    f.tracker->model.setText(Control::StatusPanel1, QStringLiteral("Base"));
    f.tracker->execute(Command::SyncTimeButton);
    QCOMPARE(panel(f, Control::StatusPanel3), QStringLiteral("NTP AutoSense"));
    QCOMPARE(panel(f, Control::StatusPanel1), QStringLiteral("Base"));
    QVERIFY(f.fakes.ntp->calls.isEmpty());
    QVERIFY(!f.scheduler.timer("TimerNTP").isActive());
}

void TestClockSync::menuEntryInertWithoutNTPactive()
{
    TrackerFixture f;
    start(f);
    f.records.settings.NTPactive = false;
    f.tracker->model.setText(Control::StatusPanel3, QStringLiteral("untouched"));
    f.tracker->execute(Command::SyncTime);
    QVERIFY(f.fakes.ntp->calls.isEmpty());
    QVERIFY(!f.scheduler.timer("TimerNTP").isActive());
    QCOMPARE(panel(f, Control::StatusPanel3), QStringLiteral("untouched"));

    f.records.settings.NTPactive = true;
    f.tracker->execute(Command::SyncTime);
    QCOMPARE(f.fakes.ntp->calls, (QStringList{"connect time.test 37"}));
}

void TestClockSync::replyWithoutNTPactiveLeavesTheClock()
{
    TrackerFixture f;
    start(f);
    f.records.settings.NTPactive = false;
    f.records.settings.LOGTime = true;
    // The button is hidden then, but a request that runs is still handled.
    requestAnswered(f, QByteArray::fromHex("B66404C2"));
    QVERIFY(f.clockSetter->settings.isEmpty());
    QCOMPARE(panel(f, Control::LastCorrection), QStringLiteral("12/19/96 11:15:29 AM (946785137 sec)"));
    QCOMPARE(panel(f, Control::StatusPanel3), QStringLiteral("12/19/96 6:15:29 PM"));
    QVERIFY(logLines(f).isEmpty());
}

void TestClockSync::synchronizedLineUnderLOGTime()
{
    TrackerFixture f;
    start(f);
    f.records.settings.LOGTime = true;
    requestAnswered(f, QByteArray::fromHex("B66404C2"));
    const QList<QByteArray> lines = logLines(f);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0], QByteArray("12/20/26/3:07:45 PM: PC Clock Synchronized: 12/19/96 11:15:29 AM (946785137 sec)\r"));
}

void TestClockSync::refusedClockSettingIsABadReply()
{
    TrackerFixture f;
    start(f);
    f.records.settings.LOGTime = true;
    f.clockSetter->refuses = true;
    requestAnswered(f, QByteArray::fromHex("B66404C2"));
    QCOMPARE(f.clockSetter->settings.size(), 1);
    QCOMPARE(panel(f, Control::StatusPanel3), QStringLiteral("bad NTP reply"));
    QCOMPARE(panel(f, Control::StatusPanel1), QStringLiteral("Disconnected"));
    // The correction was shown before the clock refused.
    QCOMPARE(panel(f, Control::LastCorrection), QStringLiteral("12/19/96 11:15:29 AM (946785137 sec)"));
    const QList<QByteArray> lines = logLines(f);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].endsWith(": bad NTP reply from time.test\r"), lines[0].constData());
    QVERIFY(!f.scheduler.timer("TimerNTP").isActive());
    QCOMPARE(f.fakes.ntp->socketState, 0);
}

void TestClockSync::secondRequestEndsTheFirst()
{
    TrackerFixture f;
    start(f);
    f.tracker->execute(Command::SyncTimeButton);
    f.fakes.ntp->postConnected();
    f.scheduler.advance(10000);
    QStringList panel3;
    QObject::connect(&f.tracker->model, &MainWindowModel::controlChanged, [&](Control c) {
        if (c == Control::StatusPanel3)
            panel3 << f.tracker->model.text(c);
    });
    f.tracker->execute(Command::SyncTimeButton);
    QCOMPARE(f.fakes.ntp->calls, (QStringList{"connect time.test 37", "close", "connect time.test 37"}));
    QCOMPARE(panel3, (QStringList{"timer server delay too big", ""}));
    QCOMPARE(panel(f, Control::StatusPanel1), QStringLiteral("Connecting"));
    QCOMPARE(panel(f, Control::StatusPanel3), QString());
    // The new request has its own 30 s.
    f.scheduler.advance(29999);
    QCOMPARE(panel(f, Control::StatusPanel1), QStringLiteral("Connecting"));
    f.scheduler.advance(1);
    QCOMPARE(panel(f, Control::StatusPanel3), QStringLiteral("timer server delay too big"));
}

void TestClockSync::abortEndsTheRequest()
{
    TrackerFixture f;
    start(f);
    f.tracker->execute(Command::SyncTimeButton);
    f.fakes.ntp->postConnected();
    f.scheduler.runPending();
    f.tracker->execute(Command::Abort);
    QCOMPARE(panel(f, Control::StatusPanel1), QStringLiteral("Disconnected"));
    QVERIFY(!f.scheduler.timer("TimerNTP").isActive());
    QCOMPARE(f.fakes.ntp->socketState, 0);
    // A reply that was still on its way is not taken.
    f.fakes.ntp->postData(QByteArray::fromHex("B66404C2"));
    f.scheduler.runPending();
    QVERIFY(f.clockSetter->settings.isEmpty());
}

void TestClockSync::afterPublishingRun_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("server");
    QTest::addColumn<bool>("autoSyncOnline");
    QTest::addColumn<bool>("ntpActive");
    QTest::addColumn<bool>("asked");
    QTest::newRow("error-free online run") << true << int(Server::Answers) << true << true << true;
    QTest::newRow("offline run") << false << int(Server::Answers) << true << true << false;
    QTest::newRow("online run with errors") << true << int(Server::RefusesLogon) << true << true << false;
    QTest::newRow("AutoSyncOnline off") << true << int(Server::Answers) << false << true << false;
    QTest::newRow("NTPactive off") << true << int(Server::Answers) << true << false << false;
}

void TestClockSync::afterPublishingRun()
{
    QFETCH(bool, online);
    QFETCH(int, server);
    QFETCH(bool, autoSyncOnline);
    QFETCH(bool, ntpActive);
    QFETCH(bool, asked);

    TrackerFixture f;
    start(f);
    f.records.settings.AutoSyncOnline = autoSyncOnline;
    f.records.settings.NTPactive = ntpActive;
    f.tracker->model.setText(Control::LocalHost, QStringLiteral("192.0.2.7"));
    LinkProfile &link = f.records.links[1];
    link.Active = true;
    link.RemoteHost = QStringLiteral("host1");
    link.Template = QStringLiteral("t1.htm");
    link.LocalFile = QStringLiteral("page1.htm");
    QFile t(f.path(link.Template));
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write("IP NOT.ON.LINE.NOW");
    t.close();
    f.fakes.ftp->servers = {Server(server)};

    f.tracker->execute(online ? Command::Online : Command::Offline);
    QVERIFY(f.scheduler.advanceUntil([&] { return f.tracker->publish().state().gLink == 0; }, 120000));
    QCOMPARE(f.fakes.ntp->calls.contains(QStringLiteral("connect time.test 37")), asked);
}

QTEST_GUILESS_MAIN(TestClockSync)
#include "tst_clocksync.moc"
