/*
 * Drives a started tracker through its status display and checks the icon, animation, tray,
 * caption and tooltip that result. The tests set the link code and the model's texts directly,
 * call the display or send pointer and window events to the tracker, then read the outcome from
 * the model, the display's state and the tray signal. Time passes only through the fixture's
 * scheduler, so delays are checked to the millisecond without waiting. Tooltip positions follow
 * from the fake metrics and from the size the tip had before, which is why many tests report the
 * same pointer position more than once.
 */
#include "fakes/TrackerFixture.h"

#include "core/Scheduler.h"
#include "feedback/StatusDisplay.h"
#include "feedback/ToolTipMetrics.h"
#include "mail/MailCheck.h"
#include "core/LinkStatus.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// A window system where every character of a label is 8 pixels wide and a
// line 13 pixels high, the main window's coordinates start at origin and
// the screen is screen.
struct FakeMetrics final : ToolTipMetrics
{
    // Tests overwrite these two members to move the window or change the screen, and the display
    // sees the new values on its next request.
    QPoint origin{100, 50};
    QRect screen{0, 0, 1280, 900};

    // The width grows with the text and the height does not: 20 characters give 160 x 13, and an
    // empty caption gives 0 x 13. The tip's own rim adds 2 pixels each way, so the geometries
    // expected below are 162 x 15 and 2 x 15.
    QSize labelSize(const QString &caption) const override { return {8 * int(caption.size()), 13}; }
    QPoint windowOrigin() const override { return origin; }
    QRect screenGeometry() const override { return screen; }
};

// Panel 3 starts 200 pixels into the status bar, which lies at the
// window's left edge, 400 pixels down.
constexpr int Panel3Left = 200;
const QPoint BarOrigin(0, 400);

// A started tracker with fake tooltip metrics.
struct DisplayFixture : TrackerFixture
{
    FakeMetrics metrics;

    // The metrics are handed over after StartTracker(), so a test can still change them through
    // the member before its first pointer event.
    explicit DisplayFixture(bool trayAvailable = false)
        : TrackerFixture(trayAvailable)
    {
        tracker->StartTracker();
        holdAddressProbe();
        display().setToolTipMetrics(&metrics);
    }
    // The metrics member is destroyed before the TrackerFixture base, which holds the tracker.
    // Without this reset the display would keep a pointer to a dead object while the base is torn
    // down.
    ~DisplayFixture() { display().setToolTipMetrics(nullptr); }

    StatusDisplay &display() { return tracker->statusDisplay(); }
    const ToolTipModel &tip() { return display().toolTip(); }
    TrackerState &state() { return records.state; }

    // Sets the code and updates the icon in one step. Tests that want the code without the icon
    // update, such as statusTip, write gKestrixstate themselves.
    void showCode(qint16 code)
    {
        state().gKestrixstate = code;
        display().UpdateStateIcon();
    }
    // Reports the pointer at a position relative to the bar. With the default origin (100, 50),
    // bar position (300, 5) lies at x = 100 + 300 = 400 and y = 50 + 400 + 5 = 455 on the screen.
    void overBar(int x, int y) { tracker->pointerOverStatusBar(QPoint(x, y), BarOrigin, Panel3Left); }
};
} // namespace

// The window icon, the busy animation, the status tip and the minimized
// caption, the tray, and the tracker's own tooltip.
class TestStatusDisplay : public QObject
{
    Q_OBJECT
private slots:
    void stateIcon_data();
    void stateIcon();
    void stateIconInTrayRefreshesTheTray();
    void animationFrames();
    void animationOwnsTheIconDuringAMailCheck();
    void animationInTrayRefreshesTheTray();
    void statusTip_data();
    void statusTip();
    void trayTipCutTo63();
    void toggleTray_data();
    void toggleTray();
    void captionWhenMinimized();

    void tooltipShowsAfterRestAndHidesAfterTwoSeconds();
    void tooltipOncePerVisit();
    void tooltipArmedOnlyByStraightMoves();
    void tooltipEachStraightMoveRestartsTheDelay();
    void tooltipOnlyBeyondPanel3();
    void tooltipClampedToTheScreen_data();
    void tooltipClampedToTheScreen();
    void tooltipNewTextFollowsAGeometryChange();
    void tooltipHiddenByWindowClicksAndExit();
    void tooltipWithoutMetrics();
};

void TestStatusDisplay::stateIcon_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("mail");
    QTest::addColumn<Picture>("expected"); // None: the icon stays
    QTest::addColumn<bool>("progressHidden");

    struct Row
    {
        int code;
        Picture plain, withMail;
        bool error;
    };
    // Each row gives the picture without and with waiting mail and whether the code counts as an
    // error. Codes 2 to 10 have no picture of their own and must leave the icon alone, while 11 to
    // 17 also hide the upload progress bar.
    QList<Row> rows = {{1, Picture::IconON, Picture::IconONmail, false},
                       {0, Picture::IconOFF, Picture::IconOFFmail, false}};
    for (int code = -1; code >= -4; --code)
        rows.append({code, Picture::IconBUSY, Picture::IconBUSYmail, false});
    for (int code = 11; code <= 17; ++code)
        rows.append({code, Picture::IconERROR, Picture::IconERRORmail, true});
    for (int code = 2; code <= 10; ++code)
        rows.append({code, Picture::None, Picture::None, false});
    // Every code is run twice, so the 22 codes from -4 to 17 make 44 data rows.
    for (const Row &r : rows) {
        QTest::addRow("code %d, no mail", r.code) << r.code << false << r.plain << r.error;
        QTest::addRow("code %d, mail waiting", r.code) << r.code << true << r.withMail << r.error;
    }
}

// Sets up the opposite of what the code should bring about: a foreign picture, a visible progress
// bar and a running animation timer. A display that did nothing would therefore fail.
void TestStatusDisplay::stateIcon()
{
    QFETCH(int, code);
    QFETCH(bool, mail);
    QFETCH(Picture, expected);
    QFETCH(bool, progressHidden);
    DisplayFixture f;
    // A picture no code chooses, to see whether the icon changed.
    f.tracker->model.setWindowIcon(Picture::IconCOPY);
    f.tracker->model.setVisible(Control::ProgressBarUpload, true);
    // Only active mailboxes count.
    f.records.mailboxes[4].POPActive = true;
    f.tracker->model.setText(mailBoxCount(4), mail ? QStringLiteral("3") : QStringLiteral("0"));
    // Confirms that the mailbox set up above really counts, so that a wrong icon below points at
    // the display and not at the mail total.
    QCOMPARE(f.tracker->mail().TotalMessageCount(), mail ? 3 : 0);
    // Started by hand so that the last check has a running timer to see stopped.
    f.scheduler.timer("TimerAnimation").restart(100);

    f.showCode(qint16(code));
    QCOMPARE(f.tracker->model.windowIcon(), expected == Picture::None ? Picture::IconCOPY : expected);
    QCOMPARE(f.tracker->model.isVisible(Control::ProgressBarUpload), !progressHidden);
    // Outside a mail check a status change always ends the animation.
    QVERIFY(!f.scheduler.timer("TimerAnimation").isActive());
}

void TestStatusDisplay::stateIconInTrayRefreshesTheTray()
{
    DisplayFixture f(true);
    f.tracker->model.setChecked(Control::AutoTray, true);
    f.display().ToggleTray();
    QVERIFY(f.tracker->statusDisplay().state().InTray);
    // Attached after ToggleTray(), so the request made on entering the tray is not counted.
    QSignalSpy tray(f.tracker.get(), &Tracker::trayIconRequested);
    f.tracker->model.setText(Control::Kestrixstatus, QStringLiteral("Online"));
    f.tracker->model.setText(Control::LocalHost, QStringLiteral("192.0.2.7"));
    f.showCode(LinkStatus::Online);
    QCOMPARE(tray.count(), 1);
    QCOMPARE(tray.at(0).at(0).toBool(), true);
    QVERIFY(f.tracker->statusDisplay().state().gToolTipString.startsWith(QStringLiteral("Kestrix Online [192.0.2.7] ")));
    // A code that leaves the icon still brings the tip up to date.
    f.tracker->model.setText(Control::Kestrixstatus, QStringLiteral("something else"));
    // The tray is asked to refresh a second time although the icon stays at IconON, because the
    // tip text may have changed without it.
    f.showCode(5);
    QCOMPARE(tray.count(), 2);
    QCOMPARE(f.tracker->model.windowIcon(), Picture::IconON);
    QVERIFY(f.tracker->statusDisplay().state().gToolTipString.startsWith(QStringLiteral("Kestrix something else ")));
}

void TestStatusDisplay::animationFrames()
{
    DisplayFixture f;
    f.showCode(LinkStatus::Online);
    // Starting sets the frame counter to 1 and the interval to 100 ms but leaves the icon as it
    // was. A tick moves the counter on first and then shows that frame.
    f.display().StartBusyAnimation();
    QCOMPARE(f.tracker->statusDisplay().state().gAnimationFrame, qint16(1));
    QCOMPARE(f.scheduler.timer("TimerAnimation").interval(), 100);
    // Frame 1 is never shown first: the first tick shows frame 2.
    QCOMPARE(f.tracker->model.windowIcon(), Picture::IconON);
    QList<Picture> shown;
    QObject::connect(&f.tracker->model, &MainWindowModel::windowIconChanged,
                     [&] { shown.append(f.tracker->model.windowIcon()); });
    f.scheduler.advance(99);
    QVERIFY(shown.isEmpty());
    // Together with the 99 ms above this makes 1099 ms, so ticks fall at 100, 200 and so on up to
    // 1000: ten pictures. The counter wraps from 8 to 1, which makes the tenth frame 3.
    f.scheduler.advance(1000);
    QCOMPARE(shown.size(), 10);
    const QList<int> frames = {2, 3, 4, 5, 6, 7, 8, 1, 2, 3};
    for (int i = 0; i < frames.size(); ++i)
        QCOMPARE(shown[i], animationFrame(frames[i]));
    QCOMPARE(f.tracker->statusDisplay().state().gAnimationFrame, qint16(3));

    // A status change outside a mail check ends the animation.
    f.showCode(LinkStatus::Offline);
    QVERIFY(!f.scheduler.timer("TimerAnimation").isActive());
    QCOMPARE(f.tracker->model.windowIcon(), Picture::IconOFF);
    // A timer still running would show ten more frames here, so an unchanged icon proves that the
    // animation is really over.
    f.scheduler.advance(1000);
    QCOMPARE(f.tracker->model.windowIcon(), Picture::IconOFF);

    // A new start begins at frame 1 again.
    f.display().StartBusyAnimation();
    f.scheduler.advance(100);
    QCOMPARE(f.tracker->model.windowIcon(), animationFrame(2));
}

void TestStatusDisplay::animationOwnsTheIconDuringAMailCheck()
{
    DisplayFixture f;
    f.showCode(LinkStatus::Online);
    // A gMail other than 0 stands for a running mail check, in which a status change leaves a
    // running animation alone.
    f.tracker->mail().state().gMail = 2;
    f.display().StartBusyAnimation();
    // Three ticks from frame 1 show frames 2, 3 and 4.
    f.scheduler.advance(300);
    QCOMPARE(f.tracker->model.windowIcon(), animationFrame(4));
    // Mail found meanwhile does not show until the check ends.
    f.records.mailboxes[2].POPActive = true;
    f.tracker->model.setText(mailBoxCount(2), QStringLiteral("1"));
    f.showCode(LinkStatus::Online);
    QVERIFY(f.scheduler.timer("TimerAnimation").isActive());
    QCOMPARE(f.tracker->model.windowIcon(), animationFrame(4));
    // The next tick goes on with frame 5, so the status change in between neither restarted nor
    // delayed the sequence.
    f.scheduler.advance(100);
    QCOMPARE(f.tracker->model.windowIcon(), animationFrame(5));

    // The check ends: its end stops the animation, then the icon follows.
    f.tracker->mail().state().gMail = 0;
    // The timer is stopped by hand here, since no real mail check runs in this test. The icon then
    // takes the mail variant, because mailbox 2 has held a message since the middle of the check.
    f.scheduler.timer("TimerAnimation").stop();
    f.showCode(LinkStatus::Online);
    QCOMPARE(f.tracker->model.windowIcon(), Picture::IconONmail);

    // During a check with the animation stopped the icon follows at once.
    f.tracker->mail().state().gMail = 1;
    f.showCode(LinkStatus::Offline);
    QCOMPARE(f.tracker->model.windowIcon(), Picture::IconOFFmail);
}

void TestStatusDisplay::animationInTrayRefreshesTheTray()
{
    DisplayFixture f(true);
    f.tracker->model.setChecked(Control::AutoTray, true);
    f.display().ToggleTray();
    QSignalSpy tray(f.tracker.get(), &Tracker::trayIconRequested);
    f.display().StartBusyAnimation();
    // Eight ticks show frames 2 to 8 and then 1, and each one asks for a tray refresh.
    f.scheduler.advance(800);
    QCOMPARE(tray.count(), 8);
    QCOMPARE(f.tracker->model.windowIcon(), animationFrame(1));
}

// The code and the status text are set separately, so the rows show that the code decides whether
// the address appears.
void TestStatusDisplay::statusTip_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("expectedStart");
    QTest::newRow("online shows the address") << 1 << "Online" << "Kestrix Online [192.168.1.7] ";
    QTest::newRow("offline has no address") << 0 << "Offline" << "Kestrix Offline ";
    QTest::newRow("error has no address") << 14 << "FTP error" << "Kestrix FTP error ";
    QTest::newRow("busy has no address") << -3 << "uploading..." << "Kestrix uploading... ";
}

void TestStatusDisplay::statusTip()
{
    QFETCH(int, code);
    QFETCH(QString, status);
    QFETCH(QString, expectedStart);
    DisplayFixture f;
    f.tracker->model.setText(Control::LocalHost, QStringLiteral("192.168.1.7"));
    f.tracker->model.setText(Control::Kestrixstatus, status);
    f.state().gKestrixstate = qint16(code);
    f.display().BuildStatusTip();
    // The mail summary follows the status directly. It is taken from the mail object instead of
    // being spelled out, so a change in its wording does not break this test.
    QCOMPARE(f.tracker->statusDisplay().state().gToolTipString, expectedStart + f.tracker->mail().MailSummaryText());
    QCOMPARE(f.display().trayTip(), f.tracker->statusDisplay().state().gToolTipString.left(63));
}

void TestStatusDisplay::trayTipCutTo63()
{
    DisplayFixture f;
    // The address is 49 characters long. With the 16 characters before it and the 2 after it, the
    // start of the tip already takes 67, so the cut at 63 falls inside the address whatever the
    // mail summary says.
    const QString linkLocal = QStringLiteral("fe80:0000:0000:0000:0202:b3ff:fe1e:8329%wlp0s20f3");
    f.tracker->model.setText(Control::LocalHost, linkLocal);
    f.tracker->model.setText(Control::Kestrixstatus, QStringLiteral("Online"));
    f.state().gKestrixstate = LinkStatus::Online;
    f.display().BuildStatusTip();
    const QString full = f.tracker->statusDisplay().state().gToolTipString;
    QVERIFY(full.size() > 63);
    // The status tip itself stays whole; only the tray's copy is cut.
    QVERIFY(full.startsWith(QStringLiteral("Kestrix Online [") + linkLocal + QStringLiteral("] ")));
    QCOMPARE(f.display().trayTip().size(), 63);
    QCOMPARE(f.display().trayTip(), full.left(63));

    // Without an address the tip fits into 63 characters, and the tray gets it unchanged.
    f.tracker->model.setText(Control::Kestrixstatus, QStringLiteral("Offline"));
    f.state().gKestrixstate = LinkStatus::Offline;
    f.display().BuildStatusTip();
    QCOMPARE(f.display().trayTip(), f.tracker->statusDisplay().state().gToolTipString);
}

// Both the AutoTray box and an available tray are needed to go there. In the other three rows the
// command must change nothing.
void TestStatusDisplay::toggleTray_data()
{
    QTest::addColumn<bool>("autoTray");
    QTest::addColumn<bool>("trayAvailable");
    QTest::addColumn<bool>("goesToTray");
    QTest::newRow("AutoTray, tray available") << true << true << true;
    QTest::newRow("AutoTray, no tray") << true << false << false;
    QTest::newRow("no AutoTray, tray available") << false << true << false;
    QTest::newRow("no AutoTray, no tray") << false << false << false;
}

void TestStatusDisplay::toggleTray()
{
    QFETCH(bool, autoTray);
    QFETCH(bool, trayAvailable);
    QFETCH(bool, goesToTray);
    DisplayFixture f(trayAvailable);
    f.tracker->model.setChecked(Control::AutoTray, autoTray);
    QSignalSpy tray(f.tracker.get(), &Tracker::trayIconRequested);

    f.tracker->execute(Command::Tray);
    QCOMPARE(f.tracker->statusDisplay().state().InTray, goesToTray);
    // Going to the tray hides the window. Otherwise the window stays Normal and no tray signal is
    // sent.
    QCOMPARE(f.tracker->model.windowState(), goesToTray ? WindowState::Hidden : WindowState::Normal);
    QCOMPARE(tray.count(), goesToTray ? 1 : 0);
    if (!goesToTray)
        return;
    QCOMPARE(tray.at(0).at(0).toBool(), true);
    // Nothing in this test builds the tip, so the text shows that entering the tray does it.
    QVERIFY(f.tracker->statusDisplay().state().gToolTipString.startsWith(QStringLiteral("Kestrix Offline ")));

    // Back out of the tray, whatever AutoTray says now.
    f.tracker->model.setChecked(Control::AutoTray, false);
    // The way back depends on InTray, not on the box: with AutoTray now off, the command still
    // restores the window and sends the signal a second time, now with false.
    f.tracker->execute(Command::Tray);
    QVERIFY(!f.tracker->statusDisplay().state().InTray);
    QCOMPARE(f.tracker->model.windowState(), WindowState::Normal);
    QCOMPARE(tray.count(), 2);
    QCOMPARE(tray.at(1).at(0).toBool(), false);
}

void TestStatusDisplay::captionWhenMinimized()
{
    DisplayFixture f;
    f.tracker->model.setText(Control::LocalHost, QStringLiteral("192.168.1.7"));
    f.tracker->model.setText(Control::Kestrixstatus, QStringLiteral("Online"));
    f.state().gKestrixstate = LinkStatus::Online;
    // The caption is built when the minimized state is reported, from the status and address of
    // that moment.
    f.tracker->windowStateChanged(WindowState::Minimized);
    const QString caption = QStringLiteral("Kestrix Online [192.168.1.7] ") + f.tracker->mail().MailSummaryText();
    QCOMPARE(f.tracker->model.caption(), caption);
    // The caption of a minimized window changes only on the next resize.
    f.tracker->model.setText(Control::Kestrixstatus, QStringLiteral("Offline"));
    f.state().gKestrixstate = LinkStatus::Offline;
    // Updating the icon must not touch the caption, so the old text is still expected after the
    // status has changed to Offline.
    f.display().UpdateStateIcon();
    QCOMPARE(f.tracker->model.caption(), caption);
    f.tracker->windowStateChanged(WindowState::Minimized);
    QVERIFY(f.tracker->model.caption().startsWith(QStringLiteral("Kestrix Offline ")));
    // Any link details are dropped from the caption once the window is no longer minimized.
    f.tracker->windowStateChanged(WindowState::Maximized);
    QCOMPARE(f.tracker->model.caption(), QStringLiteral("Kestrix"));
}

void TestStatusDisplay::tooltipShowsAfterRestAndHidesAfterTwoSeconds()
{
    DisplayFixture f;
    f.tracker->model.setText(Control::StatusPanel3, QStringLiteral("Online File Uploaded"));
    QVERIFY(f.tracker->statusDisplay().state().gAllowToolTip);

    // The first request places the tip for the caption it had: none.
    f.overBar(300, 5);
    QCOMPARE(f.tip().text(), QStringLiteral("Online File Uploaded"));
    // The empty caption is 0 wide and 13 high, so with the rim the tip is 2 x 15. It starts at x =
    // 400 and at y = 50 + 405 + 30 - 13 = 472.
    QCOMPARE(f.tip().geometry(), QRect(100 + 300, 50 + 405 + 30 - 13, 2, 15));
    QVERIFY(!f.tip().isVisible());
    QVERIFY(!f.scheduler.timer("TimerShowToolTip").isActive());
    // The handler keeps the position relative to the bar.
    QCOMPARE(f.tracker->statusDisplay().state().gMouseX, qint16(300));
    QCOMPARE(f.tracker->statusDisplay().state().gMouseY, qint16(5));

    // The same spot again: now fitted to the text, and armed.
    f.overBar(300, 5);
    // The 20 characters are 160 pixels wide. The tip moves left by half of that, from 400 to 320,
    // and is 162 wide with the rim.
    QCOMPARE(f.tip().geometry(), QRect(100 + 300 - 80, 50 + 405 + 30 - 13, 162, 15));
    QVERIFY(f.tracker->statusDisplay().state().gToolTipWillShow);
    QCOMPARE(f.scheduler.timer("TimerShowToolTip").interval(), 1000);

    f.scheduler.advance(999);
    QVERIFY(!f.tip().isVisible());
    f.scheduler.advance(1);
    QVERIFY(f.tip().isVisible());
    QVERIFY(!f.tracker->statusDisplay().state().gToolTipWillShow);
    // Showing the tip uses up the permission, which comes back when the pointer crosses the
    // window's own surface.
    QVERIFY(!f.tracker->statusDisplay().state().gAllowToolTip);
    // One timer serves both phases: it waits 1000 ms before showing the tip and is then set to
    // 2000 ms for hiding it.
    QCOMPARE(f.scheduler.timer("TimerShowToolTip").interval(), 2000);

    f.scheduler.advance(1999);
    QVERIFY(f.tip().isVisible());
    f.scheduler.advance(1);
    QVERIFY(!f.tip().isVisible());
    QVERIFY(!f.scheduler.timer("TimerShowToolTip").isActive());
}

void TestStatusDisplay::tooltipOncePerVisit()
{
    DisplayFixture f;
    f.tracker->model.setText(Control::StatusPanel3, QStringLiteral("POP AutoSense"));
    f.overBar(300, 5);
    f.overBar(300, 5);
    // Covers the 1000 ms of delay and the 2000 ms of display, so the first visit is over.
    f.scheduler.advance(3000);
    QVERIFY(!f.tip().isVisible());

    // Resting on the bar again shows nothing until the pointer has crossed
    // the window's own surface.
    const QRect shownAt = f.tip().geometry();
    f.overBar(300, 6);
    f.overBar(300, 6);
    // This moves x by 20 pixels, yet the tip stays where it was. Only the stored pointer position
    // follows, so the display tracks the pointer even while no tip is allowed.
    f.overBar(320, 6);
    f.scheduler.advance(5000);
    QVERIFY(!f.tip().isVisible());
    QCOMPARE(f.tip().geometry(), shownAt);
    QCOMPARE(f.tracker->statusDisplay().state().gMouseX, qint16(320));

    f.tracker->pointerOverWindow();
    QVERIFY(f.tracker->statusDisplay().state().gAllowToolTip);
    f.overBar(320, 6);
    f.overBar(320, 6);
    f.scheduler.advance(1000);
    QVERIFY(f.tip().isVisible());
}

void TestStatusDisplay::tooltipArmedOnlyByStraightMoves()
{
    DisplayFixture f;
    f.tracker->model.setText(Control::StatusPanel3, QStringLiteral("bad NTP reply"));
    // Diagonal moves never arm the tip, however long the pointer stays.
    for (int i = 0; i < 5; ++i)
        f.overBar(300 + i, 5 + i);
    QVERIFY(!f.tracker->statusDisplay().state().gToolTipWillShow);
    f.scheduler.advance(5000);
    QVERIFY(!f.tip().isVisible());

    // A move straight up keeps x: armed.
    f.overBar(304, 3);
    QVERIFY(f.tracker->statusDisplay().state().gToolTipWillShow);
    f.scheduler.advance(1000);
    QVERIFY(f.tip().isVisible());

    // The bar's y is kept relative to the bar and compared with the
    // window's y, so a move along the bar alone does not arm it.
    DisplayFixture g;
    g.overBar(300, 5);
    // Both moves have y = 5 on the bar, but the stored 5 is compared with 400 + 5 = 405, so they
    // do not match. As x changed too, nothing is armed.
    g.overBar(310, 5);
    QVERIFY(!g.tracker->statusDisplay().state().gToolTipWillShow);
}

void TestStatusDisplay::tooltipEachStraightMoveRestartsTheDelay()
{
    DisplayFixture f;
    f.tracker->model.setText(Control::StatusPanel3, QStringLiteral("NTP AutoSense"));
    f.overBar(300, 5);
    f.overBar(300, 6);
    f.scheduler.advance(600);
    // Restarts the delay 600 ms after it began. The tip therefore appears 1600 ms after it was
    // first armed, not after 1000.
    f.overBar(300, 7);
    f.scheduler.advance(999);
    QVERIFY(!f.tip().isVisible());
    f.scheduler.advance(1);
    QVERIFY(f.tip().isVisible());

    // Crossing the bare window while armed drops the pending tip.
    DisplayFixture g;
    g.overBar(300, 5);
    g.overBar(300, 6);
    QVERIFY(g.scheduler.timer("TimerShowToolTip").isActive());
    g.tracker->pointerOverWindow();
    QVERIFY(!g.tracker->statusDisplay().state().gToolTipWillShow);
    QVERIFY(!g.scheduler.timer("TimerShowToolTip").isActive());
    g.scheduler.advance(3000);
    QVERIFY(!g.tip().isVisible());
}

void TestStatusDisplay::tooltipOnlyBeyondPanel3()
{
    DisplayFixture f;
    f.tracker->model.setText(Control::StatusPanel3, QStringLiteral("FTP AutoSense"));
    // The limit is exclusive: x = 200 is not yet beyond the panel's edge. Repeating the same spot
    // would arm the tip anywhere further right, so the empty text and the idle timer show that the
    // request was turned down.
    f.overBar(Panel3Left, 5);
    f.overBar(Panel3Left, 5);
    f.overBar(Panel3Left, 5);
    QVERIFY(f.tip().text().isEmpty());
    QCOMPARE(f.tip().geometry(), QRect(0, 0, 0, 0));
    QVERIFY(!f.scheduler.timer("TimerShowToolTip").isActive());
    f.scheduler.advance(2000);
    QVERIFY(!f.tip().isVisible());
    // The position is kept all the same.
    QCOMPARE(f.tracker->statusDisplay().state().gMouseX, qint16(Panel3Left));

    // One pixel further, and a move straight down from the panel's edge arms
    // the tip at once.
    f.overBar(Panel3Left + 1, 5);
    QVERIFY(!f.tracker->statusDisplay().state().gToolTipWillShow);
    f.overBar(Panel3Left + 1, 6);
    QVERIFY(f.tracker->statusDisplay().state().gToolTipWillShow);
}

// Unclamped, the tip's left edge is origin x + pointer x - 80 and its top is origin y + 400 +
// pointer y + 17. The first row gives 100 + 300 - 80 = 320 and 50 + 405 + 17 = 472.
void TestStatusDisplay::tooltipClampedToTheScreen_data()
{
    QTest::addColumn<QPoint>("origin");
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("pointer"); // over the bar
    QTest::addColumn<QPoint>("expected");
    // Text of 20 characters: 162 x 15 pixels with the rim.
    QTest::newRow("inside") << QPoint(100, 50) << QRect(0, 0, 1280, 900) << QPoint(300, 5) << QPoint(320, 472);
    // Unclamped x is 1200 + 300 - 80 = 1420, which is cut back to 1280 - 162 = 1118 so that the
    // whole tip fits.
    QTest::newRow("right edge") << QPoint(1200, 50) << QRect(0, 0, 1280, 900) << QPoint(300, 5)
                                << QPoint(1280 - 162, 472);
    // Unclamped y is 480 + 405 + 17 = 902, cut back to 900 - 15 = 885.
    QTest::newRow("bottom edge") << QPoint(100, 480) << QRect(0, 0, 1280, 900) << QPoint(300, 5)
                                 << QPoint(320, 900 - 15);
    QTest::newRow("bottom right corner") << QPoint(1200, 480) << QRect(0, 0, 1280, 900) << QPoint(300, 5)
                                         << QPoint(1280 - 162, 900 - 15);
    // Unclamped x is -300 + 250 - 80 = -130, which is raised to 0.
    QTest::newRow("left edge, never negative")
        << QPoint(-300, 50) << QRect(0, 0, 1280, 900) << QPoint(250, 5) << QPoint(0, 472);
    QTest::newRow("top edge, never negative")
        << QPoint(100, -500) << QRect(0, 0, 1280, 900) << QPoint(300, 5) << QPoint(320, 0);
    // The right limit would be 100 - 162 = -62 and the bottom one 10 - 15 = -5. The lower bound of
    // 0 must win over both, so the order of the two limits matters.
    QTest::newRow("screen narrower than the tip")
        << QPoint(0, 0) << QRect(0, 0, 100, 10) << QPoint(300, 5) << QPoint(0, 0);
    // Unclamped x is 2400 + 300 - 80 = 2620. The limit comes from the screen's right edge at 1280
    // + 1280 = 2560, not from its width alone, which gives 2398.
    QTest::newRow("second screen to the right")
        << QPoint(2400, 50) << QRect(1280, 0, 1280, 1024) << QPoint(300, 5) << QPoint(2560 - 162, 472);
}

void TestStatusDisplay::tooltipClampedToTheScreen()
{
    QFETCH(QPoint, origin);
    QFETCH(QRect, screen);
    QFETCH(QPoint, pointer);
    QFETCH(QPoint, expected);
    DisplayFixture f;
    f.metrics.origin = origin;
    f.metrics.screen = screen;
    f.tracker->model.setText(Control::StatusPanel3, QStringLiteral("Online File Uploaded"));
    // The limits use the size the tip has, so it settles on the third call.
    for (int i = 0; i < 3; ++i) {
        // The first call still has an empty caption, and the second fits the text but limits it
        // with the small size left by the first. The position must not be negative even in these
        // passes.
        f.overBar(pointer.x(), pointer.y());
        QVERIFY(f.tip().geometry().left() >= 0);
        QVERIFY(f.tip().geometry().top() >= 0);
    }
    // Once settled, the tip has its full size of 162 x 15 even when the screen is smaller, so
    // clamping moves the tip but does not shrink it.
    QCOMPARE(f.tip().geometry(), QRect(expected, QSize(162, 15)));
    f.scheduler.advance(1000);
    QVERIFY(f.tip().isVisible());
}

void TestStatusDisplay::tooltipNewTextFollowsAGeometryChange()
{
    DisplayFixture f;
    f.tracker->model.setText(Control::StatusPanel3, QStringLiteral("Base"));
    f.overBar(300, 5);
    f.overBar(300, 5);
    // Four characters are 32 pixels wide, so the tip starts 16 pixels left of 400 and is 34 wide
    // with the rim.
    QCOMPARE(f.tip().geometry(), QRect(100 + 300 - 16, 472, 34, 15));

    // Nothing moved: the geometry is the same, so the new text waits.
    f.tracker->model.setText(Control::StatusPanel3, QStringLiteral("Transaction"));
    // The new text is taken over only together with a changed geometry, and the geometry is worked
    // out from the old text. Here both calls give 384, so "Base" stays.
    f.overBar(300, 5);
    QCOMPARE(f.tip().text(), QStringLiteral("Base"));
    QCOMPARE(f.tip().geometry(), QRect(384, 472, 34, 15));

    // One pixel on: the text is taken, still placed for the old one...
    f.overBar(301, 5);
    QCOMPARE(f.tip().text(), QStringLiteral("Transaction"));
    QCOMPARE(f.tip().geometry(), QRect(385, 472, 34, 15));
    // ...and fitted on the next request.
    f.overBar(301, 5);
    // Eleven characters are 88 pixels wide: the tip starts at 401 - 44 = 357 and is 90 wide with
    // the rim.
    QCOMPARE(f.tip().geometry(), QRect(100 + 301 - 44, 472, 90, 15));
}

void TestStatusDisplay::tooltipHiddenByWindowClicksAndExit()
{
    // Brings the tip up and reports whether it is visible, so that each block below first proves
    // there is something to hide. The blocks use a fresh fixture each, because a tip shown once is
    // not allowed again until the pointer crosses the window.
    auto shown = [](DisplayFixture &f) {
        f.tracker->model.setText(Control::StatusPanel3, QStringLiteral("Online File Uploaded"));
        f.overBar(300, 5);
        f.overBar(300, 5);
        f.scheduler.advance(1000);
        return f.tip().isVisible();
    };
    {
        DisplayFixture f;
        QVERIFY(shown(f));
        f.tracker->pointerOverWindow();
        QVERIFY(!f.tip().isVisible());
        QVERIFY(f.tracker->statusDisplay().state().gAllowToolTip);
        QVERIFY(!f.scheduler.timer("TimerShowToolTip").isActive());
    }
    {
        DisplayFixture f;
        QVERIFY(shown(f));
        f.tracker->linkIconClicked(2);
        QVERIFY(!f.tip().isVisible());
        QVERIFY(!f.scheduler.timer("TimerShowToolTip").isActive());
    }
    {
        DisplayFixture f;
        QVERIFY(shown(f));
        f.tracker->mailIconClicked(3);
        QVERIFY(!f.tip().isVisible());
    }
    {
        DisplayFixture f;
        QVERIFY(shown(f));
        // Ending the program must stop the timer as well as hide the tip, or the pending hide
        // would still fire afterwards.
        f.tracker->terminate();
        QVERIFY(f.exited);
        QVERIFY(!f.tip().isVisible());
        QVERIFY(!f.scheduler.timer("TimerShowToolTip").isActive());
    }
}

// Uses TrackerFixture directly, since DisplayFixture would install the fake metrics.
void TestStatusDisplay::tooltipWithoutMetrics()
{
    // Headless: no window system, so every size is empty and the tip stays
    // at the screen's origin; the timer logic runs all the same.
    TrackerFixture f;
    f.tracker->StartTracker();
    f.tracker->model.setText(Control::StatusPanel3, QStringLiteral("POP AutoSense"));
    f.tracker->pointerOverStatusBar(QPoint(300, 5), BarOrigin, Panel3Left);
    // Moving straight down keeps x at 300, which arms the tip here just as it does with metrics.
    f.tracker->pointerOverStatusBar(QPoint(300, 6), BarOrigin, Panel3Left);
    const ToolTipModel &tip = f.tracker->statusDisplay().toolTip();
    // An empty label of 0 x 0 leaves only the rim, which makes the tip 2 x 2.
    QCOMPARE(tip.geometry(), QRect(0, 0, 2, 2));
    f.scheduler.advance(1000);
    QVERIFY(tip.isVisible());
}

QTEST_GUILESS_MAIN(TestStatusDisplay)
#include "tst_statusdisplay.moc"
