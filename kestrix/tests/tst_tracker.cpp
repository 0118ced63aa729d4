/*
 * Runs a Tracker against fake components and checks what its start, close, exit and commands leave
 * behind. Every test builds its own TrackerFixture, which supplies a temporary directory, the
 * fakes, a scheduler and the records the tracker writes to. Settings go into the INI text before
 * StartTracker(), so they are in effect once it returns. The tests then read results from the
 * model, the records, the timers or the files in that directory. Time moves on only where a test
 * advances the scheduler, which keeps log stamps and timer checks exact.
 */
#include "fakes/TrackerFixture.h"

#include "core/Scheduler.h"
#include "feedback/EventLog.h"

#include <QtTest>

// The tracker's start, close and exit sequences and its command surface.
class TestTracker : public QObject
{
    Q_OBJECT
private slots:
    void startWithoutConfiguration();
    void timersOffAtStart();
    void startupState_data();
    void startupState();
    void logAfterStartAndExit();
    void closeRefusedWhileComponentBusy_data();
    void closeRefusedWhileComponentBusy();
    void terminateIsNotRefused();
    void exitWithAutoOfflineAndNoActiveLinkDoesNotWait();
    void syncTimeInertWithoutNtp();
    void messageCountFollowsCountField();
    void captionWhenMinimized();
    void setupCommandsOpenTheirTabs();
};

void TestTracker::startWithoutConfiguration()
{
    TrackerFixture f;
    f.tracker->StartTracker();
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("Offline"));
    QCOMPARE(f.records.state.gKestrixstate, qint16(0));
    QCOMPARE(f.tracker->model.text(Control::StatusPanel2), QStringLiteral("Base"));
    // Compared with the fake's own text rather than a literal, because panel 1 must mirror
    // whatever the FTP component reports.
    QCOMPARE(f.tracker->model.text(Control::StatusPanel1), f.fakes.ftp->stateText);
    // With no INI present, start leaves no log file behind; logAfterStartAndExit() shows one
    // appearing once the log settings are on.
    QVERIFY(!QFile::exists(f.path(EventLog::fileName())));
    // The first address probe is due 100 ms after start.
    QVERIFY(f.scheduler.timer("TimerReconnect").isActive());
    QCOMPARE(f.scheduler.timer("TimerReconnect").interval(), 100);
    QCOMPARE(f.records.state.ConfigDirectory, f.dir.path());
    // ConnectionUp() is true here while the status text reads Offline, so the two must not be
    // taken for the same thing.
    QVERIFY(f.tracker->ConnectionUp());
    QCOMPARE(f.tracker->model.windowState(), WindowState::Normal);
}

void TestTracker::timersOffAtStart()
{
    TrackerFixture f;
    // Something left running before start-up is switched off by it.
    f.scheduler.timer("UploadTimer").restart(2000);
    f.scheduler.timer("TimerFatal").restart(30000);
    f.tracker->StartTracker();
    // UploadTimer and TimerFatal were running before start, so these checks prove they were
    // stopped. The other two were not started here and only have to stay off.
    QVERIFY(!f.scheduler.timer("UploadTimer").isActive());
    QVERIFY(!f.scheduler.timer("TimerFatal").isActive());
    QVERIFY(!f.scheduler.timer("DisconnectTimer").isActive());
    QVERIFY(!f.scheduler.timer("TimerNextPOP").isActive());
}

void TestTracker::startupState_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<WindowState>("expected");
    QTest::addColumn<bool>("inTray");
    QTest::newRow("minimized") << QByteArray("StartupState=1;") << true << WindowState::Minimized << false;
    QTest::newRow("maximized") << QByteArray("StartupState=2;") << true << WindowState::Maximized << false;
    // Value 3 hides the window only when AutoTray is set and a tray host exists. With either one
    // lacking the window opens as Normal, so it can't vanish with no icon to bring it back.
    QTest::newRow("tray without AutoTray") << QByteArray("StartupState=3;") << true << WindowState::Normal << false;
    QTest::newRow("tray with AutoTray") << QByteArray("StartupState=3;\r\nAutoTray=True;") << true
                                        << WindowState::Hidden << true;
    QTest::newRow("tray with AutoTray, no tray host")
        << QByteArray("StartupState=3;\r\nAutoTray=True;") << false << WindowState::Normal << false;
    // A value outside 1 to 3 falls back to Normal.
    QTest::newRow("other value") << QByteArray("StartupState=7;") << true << WindowState::Normal << false;
}

void TestTracker::startupState()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, tray);
    QFETCH(WindowState, expected);
    QFETCH(bool, inTray);
    TrackerFixture f(tray);
    // The section header and the closing line break are added here, so a data row holds only its
    // keys; a row with two keys brings the CRLF between them.
    f.writeIni("[Kestrix]\r\n" + ini + "\r\n");
    f.tracker->StartTracker();
    QCOMPARE(f.tracker->model.windowState(), expected);
    QCOMPARE(f.tracker->statusDisplay().state().InTray, inTray);
}

void TestTracker::logAfterStartAndExit()
{
    TrackerFixture f;
    f.writeIni("[Kestrix]\r\nLOGReset=True;\r\nLOGTime=True;\r\n");
    // The log gets an old line before start. The exact comparison below then proves that LOGReset
    // replaced the file instead of appending to it.
    QFile old(f.path(EventLog::fileName()));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an old line\r\n");
    // Closing writes out the buffered line before the tracker opens the same file.
    old.close();

    f.tracker->StartTracker();
    QCOMPARE(f.readFile(EventLog::fileName()), QByteArray("12/20/26/3:07:45 PM: Kestrix started\r\n"));
    // One second on the scheduler moves the stamp from 3:07:45 to 3:07:46, which the exit line
    // must show.
    f.scheduler.advance(1000);
    f.tracker->terminate();
    QVERIFY(f.exited);
    // Both lines are expected, since the reset belongs to start and the exit line is appended.
    QCOMPARE(f.readFile(EventLog::fileName()),
             QByteArray("12/20/26/3:07:45 PM: Kestrix started\r\n12/20/26/3:07:46 PM: Kestrix exit\r\n"));
    // The exit sequence saved the settings.
    QVERIFY(f.readFile(QStringLiteral("Kestrix.INI")).startsWith("[Kestrix]\r\nLOGReset=True;\r\n"));
}

void TestTracker::closeRefusedWhileComponentBusy_data()
{
    QTest::addColumn<bool>("ftpBusy");
    QTest::addColumn<bool>("popBusy");
    QTest::newRow("mail check running") << false << true;
    QTest::newRow("upload running") << true << false;
    QTest::newRow("idle") << false << false;
}

void TestTracker::closeRefusedWhileComponentBusy()
{
    QFETCH(bool, ftpBusy);
    QFETCH(bool, popBusy);
    TrackerFixture f;
    f.tracker->StartTracker();
    if (ftpBusy)
        f.fakes.ftp->connState = ConnectionState::Connected;
    if (popBusy)
        f.fakes.pop->protoState = ProtocolState::Authorization;
    // Both sockets get a nonzero state, so that a close, which sets 0, can be told from a socket
    // left alone.
    f.fakes.tcpSocket->socketState = 7;
    f.fakes.ntp->socketState = 7;

    // Read before the request, because the timer's state afterwards is compared with it.
    const bool probeWatching = f.scheduler.timer("TimerReconnect").isActive();
    const bool accepted = f.tracker->requestClose();
    QCOMPARE(accepted, !ftpBusy && !popBusy);
    // The exit is complete when requestClose() returns; the scheduler is not advanced in between.
    QCOMPARE(f.exited, accepted);
    // The probe and time-server connections close with the exit; a refused
    // close leaves them, and the probe's timer, as they were.
    QCOMPARE(f.fakes.tcpSocket->socketState, accepted ? 0 : 7);
    QCOMPARE(f.fakes.ntp->socketState, accepted ? 0 : 7);
    if (!accepted) {
        QCOMPARE(f.scheduler.timer("TimerReconnect").isActive(), probeWatching);
        // Settings are saved by the exit sequence, so a refused close must not have written the
        // INI.
        QVERIFY(!QFile::exists(f.path(QStringLiteral("Kestrix.INI"))));
    }
}

void TestTracker::terminateIsNotRefused()
{
    TrackerFixture f;
    f.tracker->StartTracker();
    // A mail session is under way, yet terminate() still goes through the exit: the probe timer
    // stops and the INI is written.
    f.fakes.pop->protoState = ProtocolState::Transaction;
    f.tracker->terminate();
    QVERIFY(f.exited);
    QVERIFY(!f.scheduler.timer("TimerReconnect").isActive());
    QVERIFY(QFile::exists(f.path(QStringLiteral("Kestrix.INI"))));
}

void TestTracker::exitWithAutoOfflineAndNoActiveLinkDoesNotWait()
{
    TrackerFixture f;
    f.writeIni("[Kestrix]\r\nAutoOFFline=True;\r\n");
    f.tracker->StartTracker();
    // Confirms that the setting was read; without it the rest would pass for the wrong reason.
    QVERIFY(f.tracker->model.isChecked(Control::AutoOFFline));
    QVERIFY(f.tracker->requestClose());
    QVERIFY(f.exited);
    // Exit asks publishing to stop, but with no active link there is nothing to wait for, so the
    // list of waits stays empty.
    QVERIFY(f.tracker->publish().StopRequested());
    QVERIFY(f.tracker->waits().isEmpty());
}

void TestTracker::syncTimeInertWithoutNtp()
{
    TrackerFixture f;
    f.tracker->StartTracker();
    QVERIFY(!f.tracker->model.control(Control::mnuSyncTime).enabled);
    QVERIFY(!f.tracker->model.isVisible(Control::ButtonSynchronizeTime));
    QVERIFY(!f.tracker->model.isVisible(Control::LastCorrection));

    // The same checks with time sync switched on, in a second fixture with its own directory.
    // Start alone must raise gNeedTimeSync.
    TrackerFixture g;
    g.writeIni("[Kestrix]\r\nNTPactive=True;\r\nAutoSyncStartup=True;\r\n");
    g.tracker->StartTracker();
    QVERIFY(g.tracker->model.control(Control::mnuSyncTime).enabled);
    QVERIFY(g.tracker->model.isVisible(Control::ButtonSynchronizeTime));
    QVERIFY(g.tracker->addressProbe().state().gNeedTimeSync);
}

void TestTracker::messageCountFollowsCountField()
{
    TrackerFixture f;
    f.tracker->StartTracker();
    // Setting the field's text is enough to update the record. Leading digits count and the rest
    // is dropped: "12" gives 12, "7 new" gives 7, and "abc" gives 0.
    f.tracker->model.setText(mailBoxCount(3), QStringLiteral("12"));
    QCOMPARE(f.records.mailboxes[3].MessageCount, qint32(12));
    f.tracker->model.setText(mailBoxCount(3), QStringLiteral("abc"));
    QCOMPARE(f.records.mailboxes[3].MessageCount, qint32(0));
    f.tracker->model.setText(mailBoxCount(5), QStringLiteral("7 new"));
    QCOMPARE(f.records.mailboxes[5].MessageCount, qint32(7));
    // Box 3 keeps its 0 after box 5 was set, so the field index and the record index match.
    QCOMPARE(f.records.mailboxes[3].MessageCount, qint32(0));
}

void TestTracker::captionWhenMinimized()
{
    TrackerFixture f;
    f.tracker->StartTracker();
    f.tracker->windowStateChanged(WindowState::Minimized);
    QVERIFY(f.tracker->model.caption().startsWith(QStringLiteral("Kestrix Offline ")));
    // The minimized caption is the tooltip text itself, so both change together; restoring the
    // window brings the plain name back.
    QCOMPARE(f.tracker->model.caption(), f.tracker->statusDisplay().state().gToolTipString);
    f.tracker->windowStateChanged(WindowState::Normal);
    QCOMPARE(f.tracker->model.caption(), QStringLiteral("Kestrix"));
}

void TestTracker::setupCommandsOpenTheirTabs()
{
    TrackerFixture f;
    f.tracker->StartTracker();
    QList<QPair<int, int>> opened;
    // Connected before the first command, since a signal emitted earlier would be lost.
    QObject::connect(f.tracker.get(), &Tracker::setupRequested,
                     [&](int tab, int slot) { opened.append({tab, slot}); });
    f.tracker->execute(Command::SetupOptions);
    f.tracker->execute(Command::SetupConnections);
    f.tracker->execute(Command::SetupMailBoxes);
    f.tracker->execute(Command::SetupTime);
    f.tracker->linkIconClicked(4);
    f.tracker->mailIconClicked(2);
    // The four commands open tabs 0 to 3 at slot 1. The icons carry their own slot: link icon 4
    // opens tab 1 at slot 4, mail icon 2 opens tab 2 at slot 2.
    QCOMPARE(opened, (QList<QPair<int, int>>{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {1, 4}, {2, 2}}));
}

// Starts a QCoreApplication, so nothing built in these tests may be a widget. The .moc include
// after it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestTracker)
#include "tst_tracker.moc"
