/*
 * Runs the real main window over a tracker on fakes and checks both directions between them: what
 * is set in the window model must show in the widgets, and clicks and typing must arrive in the
 * model, the timers or the tracker's signals. Each test builds its own fixture first and the
 * window second, so the window is destroyed before the tracker it refers to. StartTracker normally
 * follows, and widgets are then looked up by object name or by the text they show, so renaming
 * either breaks the lookups.
 */
#include "fakes/TrackerFixture.h"

#include "app/MainWindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QtTest>

#include <memory>

// The main window shows the window model and forwards the user's gestures.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void menusHoldTheirEntriesInOrder();
    void controlsStandTopToBottom();
    void modelChangesShow();
    void userEditsReachTheModel();
    void leavingTheIntervalBoxRearmsTheCountdown();
    void iconClicksOpenTheirSetupPages();
    void closeRefusedWhileBusyKeepsTheWindow();
    void helpOpensItsOwnWindow();
    void beginHintWhileNothingIsActive_data();
    void beginHintWhileNothingIsActive();
};

namespace {
// Texts keep their ampersands, so a changed mnemonic fails the comparison as much as a changed
// order does. Separators carry no text of interest and are written as "-".
QStringList entries(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// Searches all levels below the parent and gives null when no widget has that name. Callers cast
// the result to the class they need.
QWidget *child(QWidget *parent, const QString &name)
{
    return parent->findChild<QWidget *>(name);
}

// Only QPushButton children are looked at, so the tool buttons with the link and mailbox icons are
// never returned. The text must match exactly; without a match the result is null.
QAbstractButton *buttonWithText(QWidget *parent, const QString &text)
{
    for (QPushButton *b : parent->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}
} // namespace

void TestMainWindow::menusHoldTheirEntriesInOrder()
{
    TrackerFixture f;
    MainWindow w(*f.tracker);
    f.tracker->StartTracker();
    const QList<QAction *> menus = w.menuBar()->actions();
    QCOMPARE(menus.size(), 3);
    QCOMPARE(menus[0]->text(), QStringLiteral("&File"));
    QCOMPARE(menus[1]->text(), QStringLiteral("&Setup"));
    QCOMPARE(menus[2]->text(), QStringLiteral("&Help"));
    QCOMPARE(entries(menus[0]->menu()),
             (QStringList{"Refresh &IP", "&ONline", "O&FFline", "&e-mail", "Sync&Time", "&Abort", "-",
                          "&Read Configuration", "&Save Configuration", "-", "E&xit"}));
    QCOMPARE(entries(menus[1]->menu()), (QStringList{"&Options", "&Connections", "&MailBoxes", "&Time", "&DNS names"}));
    QCOMPARE(entries(menus[2]->menu()), (QStringList{"Contents", "&About"}));
    QCOMPARE(menus[2]->menu()->actions()[0]->shortcut(), QKeySequence(Qt::Key_F1));
    // Sync&Time is disabled while clock synchronization is off.
    QVERIFY(!menus[0]->menu()->actions()[4]->isEnabled());
}

void TestMainWindow::controlsStandTopToBottom()
{
    TrackerFixture f;
    MainWindow w(*f.tracker);
    f.tracker->StartTracker();
    w.show();
    // Positions are compared below, so the window has to be laid out and on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The controls may sit in different parents, so their positions are mapped to the window
    // before they are compared. A control that is not found gives -1 and so fails against the one
    // above it.
    auto top = [&](QWidget *x) { return x ? x->mapTo(&w, QPoint(0, 0)).y() : -1; };
    const QList<QWidget *> column = {
        buttonWithText(&w, QStringLiteral("Refresh IP")),
        buttonWithText(&w, QStringLiteral("Tray")),
        child(&w, QStringLiteral("MailBox1")),
        buttonWithText(&w, QStringLiteral("ONline")),
        buttonWithText(&w, QStringLiteral("OFFline")),
        buttonWithText(&w, QStringLiteral("e-mail")),
        buttonWithText(&w, QStringLiteral("Abort")),
        w.statusBar(),
    };
    for (int i = 1; i < column.size(); ++i)
        QVERIFY2(top(column[i - 1]) < top(column[i]), qPrintable(QStringLiteral("control %1 out of order").arg(i)));
    for (int n = 1; n <= 5; ++n) {
        QVERIFY(child(&w, QStringLiteral("LinkBox%1").arg(n)));
        QVERIFY(child(&w, QStringLiteral("MailBoxCount%1").arg(n)));
    }
    auto *status = qobject_cast<QLineEdit *>(child(&w, QStringLiteral("Kestrixstatus")));
    QCOMPARE(status->text(), QStringLiteral("Offline"));
    QVERIFY(status->font().bold() && status->font().italic());
    QCOMPARE(qobject_cast<QLineEdit *>(child(&w, QStringLiteral("LastUpdate")))->text(),
             QStringLiteral("not connected"));
    // isVisible() is also false for children of a window that is not shown. The window is on
    // screen here, so the result speaks for the widget itself.
    QVERIFY(!w.findChild<QProgressBar *>()->isVisible());
    QVERIFY(!buttonWithText(&w, QStringLiteral("Time"))->isVisible());
    QCOMPARE(w.windowTitle(), QStringLiteral("Kestrix"));
}

void TestMainWindow::modelChangesShow()
{
    TrackerFixture f;
    MainWindow w(*f.tracker);
    f.tracker->StartTracker();
    f.tracker->model.setText(Control::LocalHost, QStringLiteral("192.0.2.44"));
    f.tracker->model.setVisible(mailBoxCount(2), true);
    f.tracker->model.setText(mailBoxCount(2), QStringLiteral("3"));
    f.tracker->model.setChecked(Control::AutoONline, true);
    auto *localHost = qobject_cast<QLineEdit *>(child(&w, QStringLiteral("LocalHost")));
    QCOMPARE(localHost->text(), QStringLiteral("192.0.2.44"));
    // Light yellow, the normal colour LastUpdate returns to.
    QCOMPARE(localHost->palette().color(QPalette::Base), QColor(0xFF, 0xFF, 0xC0));
    auto *count = qobject_cast<QLineEdit *>(child(&w, QStringLiteral("MailBoxCount2")));
    QCOMPARE(count->text(), QStringLiteral("3"));
    // The window is not shown in this test, so isVisible() would be false for every child.
    // isHidden() tells whether the widget itself was hidden.
    QVERIFY(!count->isHidden());
    bool checked = false;
    // The box is found by its caption, inner blanks included, and one ticked box with that caption
    // is enough.
    for (QCheckBox *c : w.findChildren<QCheckBox *>()) {
        if (c->text() == QStringLiteral("Auto       Timeout"))
            checked = checked || c->isChecked();
    }
    QVERIFY(checked);
    // A reason longer than panel 3 is wide is whole in its tooltip.
    const QString reason = QStringLiteral("public address not found: ") + QString(300, QLatin1Char('x'));
    f.tracker->model.setText(Control::StatusPanel3, reason);
    QLabel *panel3 = nullptr;
    // The label is looked up by the full reason, so it must hold the text uncut even where the
    // panel has no room to show it.
    for (QLabel *label : w.statusBar()->findChildren<QLabel *>()) {
        if (label->text() == reason)
            panel3 = label;
    }
    QVERIFY(panel3);
    QCOMPARE(panel3->toolTip(), reason);
}

void TestMainWindow::userEditsReachTheModel()
{
    TrackerFixture f;
    MainWindow w(*f.tracker);
    f.tracker->StartTracker();
    w.show();
    QLineEdit *logon = nullptr;
    // The box is recognised by the value it shows after the start, 60. Another start value, or a
    // second box showing 60, would mislead this search.
    for (QLineEdit *e : w.findChildren<QLineEdit *>()) {
        if (e->text() == QStringLiteral("60"))
            logon = e;
    }
    QVERIFY(logon);
    // With the old text selected, typing replaces it; otherwise the 25 would be added to the 60.
    logon->selectAll();
    QTest::keyClicks(logon, QStringLiteral("25"));
    // No Return was pressed and the box was not left: this value has to reach the model while it
    // is being typed.
    QCOMPARE(f.tracker->model.text(Control::LogonTimeout), QStringLiteral("25"));
    auto *autoTray = qobject_cast<QCheckBox *>(child(&w, QStringLiteral("AutoTray")));
    autoTray->click();
    QVERIFY(f.tracker->model.isChecked(Control::AutoTray));
}

void TestMainWindow::leavingTheIntervalBoxRearmsTheCountdown()
{
    TrackerFixture f;
    MainWindow w(*f.tracker);
    f.tracker->StartTracker();
    // Set directly in the records, without going through the tracker, so the countdown does not
    // start yet. An active mailbox gives it something to count down to.
    f.records.mailboxes[2].POPActive = true;
    w.show();
    QLineEdit *interval = nullptr;
    for (QLineEdit *e : w.findChildren<QLineEdit *>()) {
        if (e->text() == QStringLiteral("5"))
            interval = e;
    }
    QVERIFY(interval);
    QVERIFY(!f.scheduler.timer("TimerMailCheck").isActive());
    interval->setFocus();
    interval->selectAll();
    QTest::keyClicks(interval, QStringLiteral("0.50"));
    // Half-typed numbers must not arm the timer. Only the end of the edit does, here brought about
    // by Return.
    QVERIFY(!f.scheduler.timer("TimerMailCheck").isActive());
    QTest::keyClick(interval, Qt::Key_Return);
    QCOMPARE(interval->text(), QStringLiteral("0.5"));
    QVERIFY(f.scheduler.timer("TimerMailCheck").isActive());
    // 0.50 is tidied to 0.5, and 0.5 minutes times 60 times 1000 gives 30000 ms.
    QCOMPARE(f.scheduler.timer("TimerMailCheck").interval(), 30000);
    QVERIFY(!child(&w, QStringLiteral("NextPOPcheck"))->isHidden());
}

void TestMainWindow::iconClicksOpenTheirSetupPages()
{
    TrackerFixture f;
    MainWindow w(*f.tracker);
    f.tracker->StartTracker();
    QList<QPair<int, int>> opened;
    QObject::connect(f.tracker.get(), &Tracker::setupRequested,
                     [&](int tab, int slot) { opened.append({tab, slot}); });
    qobject_cast<QToolButton *>(child(&w, QStringLiteral("LinkBox3")))->click();
    qobject_cast<QToolButton *>(child(&w, QStringLiteral("MailBox5")))->click();
    // Each pair is the setup page and the slot: link icons ask for page 1, mailbox icons for page
    // 2, and the slot is the number in the icon's name.
    QCOMPARE(opened, (QList<QPair<int, int>>{{1, 3}, {2, 5}}));
}

void TestMainWindow::closeRefusedWhileBusyKeepsTheWindow()
{
    TrackerFixture f;
    MainWindow w(*f.tracker);
    f.tracker->StartTracker();
    w.show();
    // A POP connection that is still up counts as busy: close() is refused and the exit sequence
    // does not begin.
    f.fakes.pop->connState = ConnectionState::Connected;
    QVERIFY(!w.close());
    QVERIFY(w.isVisible());
    QVERIFY(!f.exited);
    f.fakes.pop->connState = ConnectionState::Disconnected;
    QVERIFY(!w.close()); // the exit sequence runs, then the window closes itself
    QVERIFY(f.exited);
    // The window closes itself later, from the event loop, so the check is repeated until it holds
    // or times out.
    QTRY_VERIFY(!w.isVisible());
}

// Widgets need a QApplication, which this macro creates. The slots to run come from the class
// declaration, so those defined below it run as well.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

void TestMainWindow::helpOpensItsOwnWindow()
{
    // F1 and Help > Contents show the page in a window of the program's
    // own, with or without a browser on the desktop.
    TrackerFixture f;
    MainWindow w(*f.tracker);
    f.tracker->StartTracker();
    f.tracker->execute(Command::HelpContents);
    // The test takes over the help window. Declared last, it is destroyed before the main window
    // and the fixture, and does not linger among the top-level widgets of later tests.
    std::unique_ptr<QWidget> help;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QLatin1String("helpWindow"))
            help.reset(top);
    }
    QVERIFY(help);
    QVERIFY(help->isVisible());
    QCOMPARE(help->windowTitle(), QStringLiteral("Kestrix Help"));
    QVERIFY(help->findChild<QTextBrowser *>()->toPlainText().contains(QStringLiteral("Your first link in five minutes")));
    QVERIFY(help->findChild<QPushButton *>(QStringLiteral("openInBrowser")));
}

void TestMainWindow::beginHintWhileNothingIsActive_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("hintAtStart");
    // Empty bytes mean that no settings file is written at all.
    QTest::newRow("no settings") << QByteArray() << true;
    QTest::newRow("a link active") << QByteArray("[Kestrix]\r\nActive3=True;\r\nRemoteHost3=ftp.example.net;\r\n") << false;
    QTest::newRow("a mailbox active") << QByteArray("[Kestrix]\r\nPOPActive5=True;\r\nPOPServer5=pop.example.net;\r\n") << false;
}

void TestMainWindow::beginHintWhileNothingIsActive()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, hintAtStart);
    TrackerFixture f;
    if (!ini.isEmpty())
        f.writeIni(ini);
    // Unlike in the other tests, the window is shown before StartTracker, so that the hint can be
    // seen to stay away until the settings are read.
    MainWindow w(*f.tracker);
    w.show();
    auto *hint = w.findChild<QLabel *>(QStringLiteral("beginHint"));
    QVERIFY(hint);
    QVERIFY(!hint->isVisible()); // nothing is known before the settings are read
    f.tracker->StartTracker();
    QCOMPARE(hint->isVisible(), hintAtStart);
    // The hint is rich text; taking the markup out leaves the comparison to the words alone.
    QCOMPARE(QTextDocumentFragment::fromHtml(hint->text()).toPlainText(),
             QStringLiteral("no link or mailbox is active: Setup \u2192 Connection"));
    // The window's own texts stay as they were.
    QCOMPARE(qobject_cast<QLineEdit *>(child(&w, QStringLiteral("Kestrixstatus")))->text(), QStringLiteral("Offline"));

    // Switched on, then off again, as the setup dialog does.
    f.tracker->handle([&f] { f.records.mailboxes[2].POPActive = true; });
    QVERIFY(!hint->isVisible());
    // Link 3 and mailbox 5 are the ones the data rows switch on. Clearing them along with mailbox
    // 2 leaves nothing active in every row, so the hint must return.
    f.tracker->handle([&f] {
        f.records.mailboxes[2].POPActive = false;
        f.records.links[3].Active = false;
        f.records.mailboxes[5].POPActive = false;
    });
    QVERIFY(hint->isVisible());
}
