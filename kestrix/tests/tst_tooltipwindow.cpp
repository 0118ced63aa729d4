/*
 * Runs the main window, its tooltip window and the tray icon on a tracker built from fakes.
 * Simulated pointer moves enter the main window, which passes them to the status display; that
 * updates the tooltip model, and the tooltip window follows the model. Delays run on the fixture's
 * scheduler and pass when a test advances it, so nothing waits in real time for a tooltip. A
 * window must be shown and exposed before the pointer is moved over it. Each test declares the
 * fixture before the windows that refer to its tracker, so the windows are destroyed first.
 */
#include "fakes/TrackerFixture.h"

#include "app/MainWindow.h"
#include "app/ToolTipWindow.h"
#include "app/TrayIcon.h"
#include "feedback/StatusDisplay.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QtTest>

// The tooltip window mirrors the tooltip model; the main window reports
// the pointer over its bare surface and its status bar.
class TestToolTipWindow : public QObject
{
    Q_OBJECT
private slots:
    void looksLikeTheTooltip();
    void mirrorsTheModel();
    void measuresForTheLogic();
    void statusBarPanels();
    void pointerOverPanel3ShowsItsText();
    void pointerOverTheBareWindowAllowsTheNextTip();
    void pointerOverAControlIsNotTheBareWindow();
    void pointerOverAMailboxIconShowsItsServer();
    void trayIconTipMenuAndClick();
};

namespace {
// The tooltip is a window of its own but still a QObject child of the main window, so it is found
// by object name; the result is null if there is none.
ToolTipWindow *toolTipOf(MainWindow &w)
{
    return w.findChild<ToolTipWindow *>(QStringLiteral("TTip"));
}

// Counts from 1 in the order the labels were added. Restricting the search to direct children
// keeps nested labels from shifting the count, and value() gives null for a panel that doesn't
// exist.
QLabel *panel(MainWindow &w, int n)
{
    return w.statusBar()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly).value(n - 1);
}

// A move of the pointer over the window, at a point of widget.
void moveOver(QWidget *widget, QPoint at)
{
    // The event goes to the top-level window in its own coordinates, so Qt picks the widget under
    // the point as it would for a real pointer. The window handle is null until the native window
    // exists, so call this after show().
    QWindow *window = widget->window()->windowHandle();
    QTest::mouseMove(window, widget->mapTo(widget->window(), at));
}

// Saves what a widget shows when KESTRIX_GRAB_DIR names a directory, so
// the look can be checked by eye.
void keepGrab(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("KESTRIX_GRAB_DIR");
    if (!dir.isEmpty())
        widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}
} // namespace

void TestToolTipWindow::looksLikeTheTooltip()
{
    TrackerFixture f;
    MainWindow w(*f.tracker);
    ToolTipWindow *tip = toolTipOf(w);
    QVERIFY(tip);
    QVERIFY(tip->isWindow());
    QCOMPARE(tip->windowType(), Qt::ToolTip);
    QVERIFY(tip->windowFlags().testFlag(Qt::FramelessWindowHint));
    // The black background of the window shows around the yellow label as a rim.
    QCOMPARE(tip->palette().color(QPalette::Window), QColor(Qt::black));
    QLabel *label = tip->label();
    QCOMPARE(label->objectName(), QStringLiteral("TTipText"));
    QCOMPARE(label->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0x00));
    QCOMPARE(label->palette().color(QPalette::WindowText), QApplication::palette().color(QPalette::WindowText));
    QVERIFY(label->font().bold());
    // The size is fractional, so it has to be read with pointSizeF(); pointSize() would give a
    // whole number.
    QCOMPARE(label->font().pointSizeF(), 7.8);
    QVERIFY(!tip->isVisible());
}

void TestToolTipWindow::mirrorsTheModel()
{
    TrackerFixture f;
    MainWindow w(*f.tracker);
    ToolTipWindow *tip = toolTipOf(w);
    // A reference to the tracker's own model: the changes below reach the window through it, with
    // no direct call to the window.
    ToolTipModel &model = f.tracker->statusDisplay().toolTip();

    // Text and geometry must be taken over while the tooltip is hidden, so that it appears
    // complete.
    model.setText(QStringLiteral("Online File Uploaded"));
    model.setGeometry(QRect(120, 200, 90, 16));
    QCOMPARE(tip->label()->text(), QStringLiteral("Online File Uploaded"));
    QCOMPARE(tip->geometry(), QRect(120, 200, 90, 16));
    // The label sizes itself to its caption, inside the black rim.
    QCOMPARE(tip->label()->geometry(), QRect(QPoint(1, 1), tip->labelSize(model.text())));
    // New text or geometry must not bring the window up; that is left to setVisible().
    QVERIFY(!tip->isVisible());

    model.setVisible(true);
    QVERIFY(tip->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(tip));
    keepGrab(tip, QStringLiteral("tooltip-clipped"));

    // Fitted: the window is the label plus the rim on each side.
    const QSize label = tip->labelSize(model.text());
    // One pixel of rim on each side adds 2 to both dimensions: a label of 100 by 14 needs a window
    // of 102 by 16.
    model.setGeometry(QRect(QPoint(120, 200), label + QSize(2, 2)));
    QCOMPARE(tip->size(), label + QSize(2, 2));
    keepGrab(tip, QStringLiteral("tooltip"));
    const QImage image = tip->grab().toImage();
    // Two opposite corners prove the rim, and (1, 1) is the first pixel of the label. These
    // positions count device pixels and so assume a scale factor of one.
    QCOMPARE(image.pixelColor(0, 0), QColor(Qt::black));
    QCOMPARE(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::black));
    QCOMPARE(image.pixelColor(1, 1), QColor(0xFF, 0xFF, 0x00));

    model.setVisible(false);
    QVERIFY(!tip->isVisible());
}

void TestToolTipWindow::measuresForTheLogic()
{
    TrackerFixture f;
    MainWindow w(*f.tracker);
    // Moved away from the corner, so that an origin wrongly left at (0, 0) would show.
    w.move(40, 30);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ToolTipWindow *tip = toolTipOf(w);
    // The origin is that of the window's content, without the frame, in global coordinates, and
    // the screen is its full geometry rather than the part free of panels.
    QCOMPARE(tip->windowOrigin(), w.mapToGlobal(QPoint(0, 0)));
    QCOMPARE(tip->screenGeometry(), w.screen()->geometry());
    const QSize shortText = tip->labelSize(QStringLiteral("Base"));
    const QSize longText = tip->labelSize(QStringLiteral("Online File Uploaded"));
    QVERIFY(shortText.width() > 0 && shortText.height() > 0);
    QVERIFY(longText.width() > shortText.width());
    // Both captions take one line, so only the width may depend on the text. Sizes are available
    // without the tooltip being shown.
    QCOMPARE(longText.height(), shortText.height());
}

void TestToolTipWindow::statusBarPanels()
{
    TrackerFixture f;
    MainWindow w(*f.tracker);
    // Runs before the panels are read, as the connection state and the location they show come
    // from the tracker.
    f.tracker->StartTracker();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QLabel *p1 = panel(w, 1), *p2 = panel(w, 2), *p3 = panel(w, 3);
    QVERIFY(p1 && p2 && p3);
    QCOMPARE(p1->text(), f.fakes.ftp->stateText);
    QCOMPARE(p2->text(), QStringLiteral("Base"));
    // One fixed width for both, never under 80 pixels, holding the
    // longest state names.
    QCOMPARE(p1->width(), p2->width());
    // Equal minimum and maximum widths mean the panel can't grow or shrink when its text changes.
    QCOMPARE(p1->minimumWidth(), p1->maximumWidth());
    QVERIFY(p1->width() >= 80);
    // Measures against the contents rectangle, since the frame and margins of the label take part
    // of its width.
    for (const QString &name : {QStringLiteral("Disconnected"), QStringLiteral("Authorization")})
        QVERIFY(p1->contentsRect().width() >= p1->fontMetrics().horizontalAdvance(name));
    QVERIFY(p1->x() < p2->x() && p2->x() < p3->x());
    // Panel 3 takes the rest of the bar.
    QVERIFY(p3->width() > w.statusBar()->width() / 2);
    // The 10 pixels leave room for the margin at the end of the bar.
    QVERIFY(p3->geometry().right() >= w.statusBar()->width() - 10);
}

void TestToolTipWindow::pointerOverPanel3ShowsItsText()
{
    TrackerFixture f;
    MainWindow w(*f.tracker);
    f.tracker->StartTracker();
    w.move(60, 40);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    f.tracker->model.setText(Control::StatusPanel3, QStringLiteral("Online File Uploaded"));
    QLabel *p3 = panel(w, 3);
    ToolTipWindow *tip = toolTipOf(w);

    // Over panel 1 nothing is asked for.
    moveOver(panel(w, 1), QPoint(10, 5));
    moveOver(panel(w, 1), QPoint(10, 6));
    // The timer is looked up by name in the fake scheduler, which shows that no tooltip is pending
    // without waiting for one.
    QVERIFY(!f.scheduler.timer("TimerShowToolTip").isActive());

    // Straight down over panel 3: placed, then fitted and armed.
    const QPoint at(30, 4);
    // Each move goes one pixel further down, so each is a real change of position.
    moveOver(p3, at);
    moveOver(p3, at + QPoint(0, 1));
    moveOver(p3, at + QPoint(0, 2));
    QVERIFY(f.tracker->statusDisplay().state().gToolTipWillShow);
    // Over the status bar the pointer is recorded relative to the bar, not to the panel or the
    // main window, and stored as 16-bit numbers.
    const QPoint inBar = p3->mapTo(w.statusBar(), at + QPoint(0, 2));
    QCOMPARE(f.tracker->statusDisplay().state().gMouseX, qint16(inBar.x()));
    QCOMPARE(f.tracker->statusDisplay().state().gMouseY, qint16(inBar.y()));
    // Lets the delay run out in the fake scheduler, which fires the timer that shows the tooltip.
    f.scheduler.advance(1000);
    QVERIFY(tip->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(tip));
    QCOMPARE(tip->label()->text(), QStringLiteral("Online File Uploaded"));

    // Centred on the pointer and hanging below it.
    const QSize label = tip->labelSize(tip->label()->text());
    const QPoint pointer = p3->mapToGlobal(at + QPoint(0, 2));
    QCOMPARE(tip->size(), label + QSize(2, 2));
    // Centring uses the label's width without the rim: with a label 100 wide and the pointer at
    // 300, x is 250. The height is subtracted from a fixed drop of 30, so a label 14 high starts
    // 16 below the pointer.
    QCOMPARE(tip->x(), pointer.x() - label.width() / 2);
    QCOMPARE(tip->y(), pointer.y() + 30 - label.height());
    keepGrab(tip, QStringLiteral("tooltip-over-panel3"));

    // Once shown, the tooltip goes away by itself although the pointer has not moved.
    f.scheduler.advance(2000);
    QVERIFY(!tip->isVisible());
}

void TestToolTipWindow::pointerOverTheBareWindowAllowsTheNextTip()
{
    TrackerFixture f;
    MainWindow w(*f.tracker);
    f.tracker->StartTracker();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    f.tracker->model.setText(Control::StatusPanel3, QStringLiteral("POP AutoSense"));
    QLabel *p3 = panel(w, 3);
    ToolTipWindow *tip = toolTipOf(w);
    moveOver(p3, QPoint(20, 3));
    moveOver(p3, QPoint(20, 4));
    f.scheduler.advance(1000);
    QVERIFY(tip->isVisible());
    // Showing a tooltip uses up the permission for the next one; the rest of the test gets it
    // back.
    QVERIFY(!f.tracker->statusDisplay().state().gAllowToolTip);

    // Over the bare surface between the link icons.
    QWidget *link1 = w.findChild<QWidget *>(QStringLiteral("LinkBox1"));
    QWidget *link2 = w.findChild<QWidget *>(QStringLiteral("LinkBox2"));
    // Halfway between the right edge of the first icon and the left edge of the second, at the
    // height of their centres.
    const QPoint between((link1->geometry().right() + link2->geometry().left()) / 2, link1->geometry().center().y());
    // Confirms that no child lies at this point. If a layout change put one there, the move would
    // not count as over the bare window.
    QVERIFY(!w.centralWidget()->childAt(between));
    moveOver(w.centralWidget(), between);
    // Reaching the bare surface hides the tooltip at once, without the scheduler being advanced,
    // and allows the next one.
    QVERIFY(!tip->isVisible());
    QVERIFY(f.tracker->statusDisplay().state().gAllowToolTip);
}

void TestToolTipWindow::pointerOverAControlIsNotTheBareWindow()
{
    TrackerFixture f;
    MainWindow w(*f.tracker);
    f.tracker->StartTracker();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // A tooltip that has shown allows no other until the pointer crosses
    // the bare window.
    f.tracker->statusDisplay().ShowTooltip(QStringLiteral("tip"), 5, 5);
    // Two direct calls and the full delay bring the tooltip up without any pointer moves, so the
    // checks below start with the permission used up.
    f.tracker->statusDisplay().ShowTooltip(QStringLiteral("tip"), 5, 5);
    f.scheduler.advance(StatusDisplay::ToolTipDelay);
    QVERIFY(!f.tracker->statusDisplay().state().gAllowToolTip);
    QPushButton *abort = nullptr;
    // Found by its caption and then checked for null, so a renamed button fails here and not
    // inside moveOver().
    for (QPushButton *b : w.findChildren<QPushButton *>()) {
        if (b->text() == QStringLiteral("Abort"))
            abort = b;
    }
    QVERIFY(abort);
    moveOver(abort, QPoint(5, 5));
    moveOver(abort, QPoint(6, 5));
    moveOver(w.menuBar(), QPoint(w.menuBar()->width() - 5, 5));
    QVERIFY(!f.tracker->statusDisplay().state().gAllowToolTip);
    // Panel 3 of the status bar is not the bare window either.
    moveOver(panel(w, 3), QPoint(5, 5));
    QVERIFY(!f.tracker->statusDisplay().state().gAllowToolTip);
    // The window's own margin is.
    moveOver(&w, QPoint(1, w.menuBar()->height() + 1));
    // Just below the menu bar and one pixel in from the left, the pointer meets the main window
    // itself. This also shows that the flag could change, which the checks before it rely on.
    QVERIFY(f.tracker->statusDisplay().state().gAllowToolTip);
}

void TestToolTipWindow::trayIconTipMenuAndClick()
{
    TrackerFixture f(true);
    f.tracker->StartTracker();
    QMenu fileMenu;
    // The tray icon gets the menu as a pointer and must hand this same menu to the system icon,
    // not a copy.
    TrayIcon tray(*f.tracker, &fileMenu);
    QSystemTrayIcon &icon = tray.icon();
    QCOMPARE(icon.contextMenu(), &fileMenu);

    f.tracker->model.setChecked(Control::AutoTray, true);
    f.tracker->model.setText(Control::Kestrixstatus, QStringLiteral("Online"));
    // The address alone has 49 characters, which helps push the whole tip past the 63 checked
    // below.
    f.tracker->model.setText(Control::LocalHost,
                             QStringLiteral("fe80:0000:0000:0000:0202:b3ff:fe1e:8329%wlp0s20f3"));
    f.records.state.gKestrixstate = 1;
    // A left click on the tray icon toggles, here into the tray.
    emit icon.activated(QSystemTrayIcon::Trigger);
    // Emitting the signal by hand stands in for the click, so no system tray has to be present.
    QVERIFY(f.tracker->statusDisplay().state().InTray);
    // Makes sure the next comparison tests the cut: with a shorter string, left(63) would return
    // it whole. The state keeps the full text, and the icon gets its first 63 characters.
    QVERIFY(f.tracker->statusDisplay().state().gToolTipString.size() > 63);
    QCOMPARE(icon.toolTip(), f.tracker->statusDisplay().state().gToolTipString.left(63));
    // Shown even before the pictures exist.
    QVERIFY(!icon.icon().isNull());
    // Other gestures do not toggle; the context menu is the shell's.
    emit icon.activated(QSystemTrayIcon::Context);
    QVERIFY(f.tracker->statusDisplay().state().InTray);
    emit icon.activated(QSystemTrayIcon::Trigger);
    QVERIFY(!f.tracker->statusDisplay().state().InTray);
    // The second click has to restore the window to its normal state as well as clear the tray
    // flag.
    QCOMPARE(f.tracker->model.windowState(), WindowState::Normal);
}

void TestToolTipWindow::pointerOverAMailboxIconShowsItsServer()
{
    TrackerFixture f;
    MainWindow w(*f.tracker);
    f.tracker->StartTracker();
    // Entry 3 belongs to the icon named MailBox3. It is filled after the tracker has started, so
    // the tooltip must use the values present when the pointer arrives.
    MailboxProfile &box = f.records.mailboxes[3];
    box.POPServer = QStringLiteral("pop.example.org");
    box.POPLogin = QStringLiteral("alice");
    w.move(60, 40);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QWidget *icon = w.findChild<QWidget *>(QStringLiteral("MailBox3"));
    ToolTipWindow *tip = toolTipOf(w);

    // Straight down over the icon: placed, fitted and armed.
    const QPoint at(12, 10);
    moveOver(icon, at);
    moveOver(icon, at + QPoint(0, 1));
    moveOver(icon, at + QPoint(0, 2));
    // Over an icon the pointer is recorded relative to the main window, unlike over the status
    // bar, where it is relative to the bar.
    const QPoint inWindow = icon->mapTo(&w, at + QPoint(0, 2));
    QCOMPARE(f.tracker->statusDisplay().state().gMouseX, qint16(inWindow.x()));
    QCOMPARE(f.tracker->statusDisplay().state().gMouseY, qint16(inWindow.y()));
    f.scheduler.advance(1000);
    QVERIFY(tip->isVisible());
    // The caption is the server, followed by the login in square brackets.
    QCOMPARE(tip->label()->text(), QStringLiteral("pop.example.org [alice]"));
    const QPoint pointer = icon->mapToGlobal(at + QPoint(0, 2));
    QCOMPARE(tip->x(), pointer.x() - tip->labelSize(tip->label()->text()).width() / 2);
    keepGrab(&w, QStringLiteral("mailbox-tooltip-window"));
    keepGrab(tip, QStringLiteral("mailbox-tooltip"));

    // A mailbox with its defaults shows " - ".
    moveOver(w.centralWidget(), QPoint(2, 2));
    // The move to the bare surface just before allows tooltips again; without it the second icon
    // would stay silent after the first tooltip.
    QWidget *other = w.findChild<QWidget *>(QStringLiteral("MailBox1"));
    moveOver(other, at);
    moveOver(other, at + QPoint(0, 1));
    moveOver(other, at + QPoint(0, 2));
    f.scheduler.advance(1000);
    QVERIFY(tip->isVisible());
    QCOMPARE(tip->label()->text(), QStringLiteral(" - "));
}

// Creates a full QApplication, which widgets, fonts and the tray icon need, so a platform plugin
// must be available.
QTEST_MAIN(TestToolTipWindow)
#include "tst_tooltipwindow.moc"
