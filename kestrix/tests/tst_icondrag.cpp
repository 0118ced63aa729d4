/*
 * Drives the main window's icons from the mouse press to the effect in the tracker. Each test
 * builds a Window, sets up the records and pictures it needs, and usually installs a drag runner
 * that plays the drag's events and notes the picture shown after each step. Since the events are
 * sent synchronously, the whole drag is over when the simulated mouse move returns, and the checks
 * follow directly. The effects are read from the tracker's state, its records and the calls its
 * fakes have noted.
 */
#include "fakes/TrackerFixture.h"

#include "app/DragPicture.h"
#include "app/MainWindow.h"
#include "feedback/StatusDisplay.h"

#include <QDrag>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

// The icons' drags in the main window. A drag is modal and the offscreen
// platform ends one at once, so the window's drag runner is replaced: it
// stands in for the window system and sends the drag's enter, move, leave
// and drop events to the controls while the drag is under way, as the
// platform would. The press and move that start a drag are real events.
class TestIconDrag : public QObject
{
    Q_OBJECT
private slots:
    void linkIconDraggedOntoOnline();
    void linkIconDraggedOntoAnotherLinkIcon();
    void clickWithoutMoveOpensTheSetupPage();
    void mailIconDraggedOntoMailTargets();
    void foreignDragsAreRefused();
    void iconMimeData_data();
    void iconMimeData();
    void pointerOverLinkIconShowsItsTooltip();
    void pointerOverMailIconShowsItsTooltip();
};

namespace {

// A running tracker with its main window. The order of the members matters: w is built on f's
// tracker, so f has to be constructed before it and destroyed after it.
struct Window
{
    TrackerFixture f;
    MainWindow w{*f.tracker};
    // Each setupRequested as a pair of tab and slot, in the order of arrival; empty means that no
    // click got through.
    QList<QPair<int, int>> setupPages;

    Window()
    {
        f.tracker->StartTracker();
        f.holdAddressProbe();
        QObject::connect(f.tracker.get(), &Tracker::setupRequested,
                         [this](int tab, int slot) { setupPages.append({tab, slot}); });
        w.show();
    }

    // Finds a control by its object name, or gives null if there is none.
    QWidget *control(const QString &name) const { return w.findChild<QWidget *>(name); }
    // The push buttons are told apart by their caption, so a changed caption makes this return
    // null.
    QWidget *button(const QString &text) const
    {
        for (QPushButton *b : w.findChildren<QPushButton *>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }
    DragPicture *picture() const { return w.findChild<DragPicture *>(); }
};

// In the widget's own coordinates, as the events sent below need it.
QPoint centre(QWidget *w)
{
    return w->rect().center();
}

// Returns whether the target took the drag; a refusal is what some of the tests look for.
bool enter(QWidget *target, const QMimeData *data)
{
    QDragEnterEvent e(centre(target), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
    return e.isAccepted();
}

// One pixel beside the centre, so that the position differs from the one enter() sent.
void move(QWidget *target, const QMimeData *data)
{
    QDragMoveEvent e(centre(target) + QPoint(1, 0), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

void leave(QWidget *target)
{
    QDragLeaveEvent e;
    QApplication::sendEvent(target, &e);
}

// Sent whether or not the target accepted the enter before, so a test can also check that an
// unwanted drop does nothing.
bool drop(QWidget *target, const QMimeData *data)
{
    QDropEvent e(QPointF(centre(target)), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
    return e.isAccepted();
}

// A press on icon and a move with the button held, past the drag distance.
void pressAndMove(QWidget *icon)
{
    QTest::mousePress(icon, Qt::LeftButton, Qt::NoModifier, centre(icon));
    // With a drag distance of 10 the pointer goes 12 pixels to the right.
    const QPointF to = centre(icon) + QPoint(QApplication::startDragDistance() + 2, 0);
    // No button causes a move, so the button is NoButton; the held one stands in the set of
    // buttons, and without it this would be a plain hover.
    QMouseEvent moved(QEvent::MouseMove, to, icon->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(icon, &moved);
}

} // namespace

void TestIconDrag::linkIconDraggedOntoOnline()
{
    Window x;
    // Two links are active, so that publishing link 3 alone can be told from publishing all active
    // ones.
    x.f.records.links[3].Active = true;
    x.f.records.links[4].Active = true;
    // A picture that neither button gives the drag, so the first entry in the list can only come
    // from the icon itself.
    x.f.tracker->model.setPicture(linkBox(3), Picture::IconERROR);
    QFile page(x.f.path(x.f.records.links[3].Template));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("IP NOT.ON.LINE.NOW");
    // Closing writes the page out before the drop starts the publishing.
    page.close();
    QWidget *online = x.button(QStringLiteral("ONline"));
    QWidget *offline = x.button(QStringLiteral("OFFline"));
    QList<Picture> pictures;
    int drags = 0;
    x.w.setDragRunner([&](QDrag &drag) {
        ++drags;
        const QMimeData *data = drag.mimeData();
        const std::optional<IconDrag> source = MainWindow::iconDrag(data);
        // QVERIFY and QCOMPARE leave by a plain return, which does not compile in a lambda that
        // returns a drop action; this inner one returns nothing. A failure is recorded, and the
        // drag goes on.
        [&] {
            QVERIFY(source);
            QCOMPARE(source->kind, IconKind::LinkBox);
            QCOMPARE(source->slot, 3);
        }();
        pictures << x.picture()->picture();
        enter(offline, data);
        pictures << x.picture()->picture();
        leave(offline);
        pictures << x.picture()->picture();
        enter(online, data);
        move(online, data);
        pictures << x.picture()->picture();
        drop(online, data);
        return Qt::MoveAction;
    });
    QWidget *icon = x.control(QStringLiteral("LinkBox3"));
    pressAndMove(icon);
    QCOMPARE(drags, 1);
    // The icon's own picture, IconOFF over OFFline, the plain outline once
    // it has left, IconON over ONline.
    QCOMPARE(pictures, (QList<Picture>{Picture::IconERROR, Picture::IconOFF, Picture::None, Picture::IconON}));
    // The picture object outlives the drag, hidden, and can be asked again.
    QVERIFY(!x.picture()->isDragging());
    QVERIFY(!x.picture()->isVisible());
    // Link 3 alone is published.
    QCOMPARE(x.f.tracker->publish().state().gLink, qint16(3));
    QVERIFY(x.f.tracker->publish().state().gSingleONOFFline);
    // value(0) gives an empty string if no call was made, so the comparison fails instead of
    // reading past the end.
    QCOMPARE(x.f.fakes.ftp->calls.value(0), QStringLiteral("connect YourFTPserver"));
    // The release that ends the gesture is no click.
    QTest::mouseRelease(icon, Qt::LeftButton, Qt::NoModifier, centre(icon));
    QVERIFY(x.setupPages.isEmpty());
    QVERIFY(!qobject_cast<QToolButton *>(icon)->isDown());
}

// Dropping one link icon on another copies the profile. Over its own icon the drag keeps its
// picture, over link 4 it turns to IconCOPY, and on leaving it goes back to IconON, not to the
// None that follows OFFline.
void TestIconDrag::linkIconDraggedOntoAnotherLinkIcon()
{
    Window x;
    LinkProfile &one = x.f.records.links[1];
    one.Active = true;
    one.RemoteHost = QStringLiteral("ftp.one");
    x.f.tracker->model.setPicture(linkBox(1), Picture::IconON);
    QWidget *own = x.control(QStringLiteral("LinkBox1"));
    QWidget *four = x.control(QStringLiteral("LinkBox4"));
    QList<Picture> pictures;
    x.w.setDragRunner([&](QDrag &drag) {
        const QMimeData *data = drag.mimeData();
        enter(own, data);
        pictures << x.picture()->picture();
        leave(own);
        enter(four, data);
        pictures << x.picture()->picture();
        leave(four);
        pictures << x.picture()->picture();
        enter(four, data);
        drop(four, data);
        return Qt::MoveAction;
    });
    pressAndMove(own);
    QCOMPARE(pictures, (QList<Picture>{Picture::IconON, Picture::IconCOPY, Picture::IconON}));
    QVERIFY(x.f.records.links[4].Active);
    QCOMPARE(x.f.records.links[4].RemoteHost, QStringLiteral("ftp.one"));
    QCOMPARE(x.f.tracker->model.control(linkBox(4)).picture, Picture::IconON);
    // QIcon has no equality operator; equal cache keys show that both buttons hold the same icon.
    QCOMPARE(qobject_cast<QToolButton *>(four)->icon().cacheKey(),
             qobject_cast<QToolButton *>(own)->icon().cacheKey());
    // Copying a profile publishes nothing: no link was chosen.
    QCOMPARE(x.f.tracker->publish().state().gLink, qint16(0));
}

void TestIconDrag::clickWithoutMoveOpensTheSetupPage()
{
    Window x;
    int drags = 0;
    x.w.setDragRunner([&](QDrag &) {
        ++drags;
        return Qt::IgnoreAction;
    });
    QWidget *icon = x.control(QStringLiteral("LinkBox2"));
    // A wobble below the drag distance is still a click.
    QTest::mousePress(icon, Qt::LeftButton, Qt::NoModifier, centre(icon));
    // One pixel, against the drag distance plus two in pressAndMove().
    const QPointF near = centre(icon) + QPoint(1, 0);
    QMouseEvent moved(QEvent::MouseMove, near, icon->mapToGlobal(near), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(icon, &moved);
    QTest::mouseRelease(icon, Qt::LeftButton, Qt::NoModifier, centre(icon));
    QTest::mouseClick(x.control(QStringLiteral("MailBox4")), Qt::LeftButton);
    QCOMPARE(drags, 0);
    // The pair is tab, then slot: link 2 opens tab 1, mailbox 4 opens tab 2.
    QCOMPARE(x.setupPages, (QList<QPair<int, int>>{{1, 2}, {2, 4}}));
}

// Three targets for mailbox 2: another mailbox takes a copy of the profile, ONline takes nothing,
// and the e-mail button starts a check. The first two share one drag, the third needs a second
// one.
void TestIconDrag::mailIconDraggedOntoMailTargets()
{
    Window x;
    MailboxProfile &two = x.f.records.mailboxes[2];
    two.POPActive = true;
    two.POPServer = QStringLiteral("pop.two");
    // The icon shows MailON while the drag carries IconMAILon: the picture under the pointer is a
    // counterpart of the icon's, not the same value.
    x.f.tracker->model.setPicture(mailBox(2), Picture::MailON);
    QWidget *own = x.control(QStringLiteral("MailBox2"));
    QWidget *three = x.control(QStringLiteral("MailBox3"));
    QWidget *mailButton = x.button(QStringLiteral("e-mail"));
    QWidget *online = x.button(QStringLiteral("ONline"));
    QList<Picture> pictures;
    x.w.setDragRunner([&](QDrag &drag) {
        const QMimeData *data = drag.mimeData();
        pictures << x.picture()->picture();
        enter(three, data);
        pictures << x.picture()->picture();
        leave(three);
        pictures << x.picture()->picture();
        // A mailbox means nothing to ONline.
        enter(online, data);
        pictures << x.picture()->picture();
        // Dropped although ONline has no use for it; gLink still being 0 below shows that no link
        // was published.
        drop(online, data);
        enter(three, data);
        drop(three, data);
        return Qt::MoveAction;
    });
    pressAndMove(own);
    // Ends the first gesture, so that the next press begins a new one.
    QTest::mouseRelease(own, Qt::LeftButton);
    QCOMPARE(pictures,
             (QList<Picture>{Picture::IconMAILon, Picture::IconMAILcopy, Picture::IconMAILon, Picture::IconMAILon}));
    QCOMPARE(x.f.tracker->publish().state().gLink, qint16(0));
    QCOMPARE(x.f.records.mailboxes[3].POPServer, QStringLiteral("pop.two"));
    QCOMPARE(x.f.tracker->model.control(mailBox(3)).picture, Picture::MailON);

    // Dropped on the e-mail button: a check of that mailbox alone.
    x.w.setDragRunner([&](QDrag &drag) {
        // This runner replaces the first, so pictures gets no further entries.
        enter(mailButton, drag.mimeData());
        drop(mailButton, drag.mimeData());
        return Qt::MoveAction;
    });
    pressAndMove(own);
    QTest::mouseRelease(own, Qt::LeftButton);
    // The slot is the real proof here: after the copy above mailboxes 2 and 3 both name pop.two,
    // so the connect call alone could not tell them apart.
    QCOMPARE(x.f.tracker->mail().state().gMail, qint16(2));
    QVERIFY(x.f.tracker->mail().state().gSingleMailCheck);
    QCOMPARE(x.f.fakes.pop->calls.value(0), QStringLiteral("connect pop.two"));
    QVERIFY(x.setupPages.isEmpty());
}

// The same bytes are offered twice, first as plain text and then under the icons' own MIME type.
// Only the type differs, so it alone decides. No press starts these drags, which shows that the
// button judges by the data it is given.
void TestIconDrag::foreignDragsAreRefused()
{
    Window x;
    x.f.records.links[1].Active = true;
    QMimeData text;
    text.setText(QStringLiteral("LinkBox 1"));
    QWidget *online = x.button(QStringLiteral("ONline"));
    QVERIFY(!enter(online, &text));
    QVERIFY(!drop(online, &text));
    QCOMPARE(x.f.tracker->publish().state().gLink, qint16(0));
    QMimeData icon;
    // From here on the same text counts as link 1, and the drop publishes it.
    icon.setData(MainWindow::IconMimeType, "LinkBox 1");
    QVERIFY(enter(online, &icon));
    QVERIFY(drop(online, &icon));
    QCOMPARE(x.f.tracker->publish().state().gLink, qint16(1));
}

// The valid form is the control's name, a space and a slot from 1 to 5. Slots 0 and 6 lie just
// outside. In the invalid rows kind and slot are fillers that are not compared.
void TestIconDrag::iconMimeData_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("slot");
    QTest::newRow("link") << QByteArray("LinkBox 5") << true << int(IconKind::LinkBox) << 5;
    QTest::newRow("mailbox") << QByteArray("MailBox 1") << true << int(IconKind::MailBox) << 1;
    QTest::newRow("slot 0") << QByteArray("LinkBox 0") << false << 0 << 0;
    QTest::newRow("slot 6") << QByteArray("MailBox 6") << false << 0 << 0;
    QTest::newRow("other control") << QByteArray("ButtonOnline 1") << false << 0 << 0;
    QTest::newRow("no slot") << QByteArray("LinkBox") << false << 0 << 0;
    QTest::newRow("not a number") << QByteArray("LinkBox x") << false << 0 << 0;
    QTest::newRow("empty") << QByteArray() << false << 0 << 0;
}

void TestIconDrag::iconMimeData()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(int, kind);
    QFETCH(int, slot);
    QMimeData data;
    data.setData(MainWindow::IconMimeType, bytes);
    const std::optional<IconDrag> drag = MainWindow::iconDrag(&data);
    QCOMPARE(bool(drag), valid);
    // An empty optional stands for refused data, so there is nothing more to compare then.
    if (drag) {
        QCOMPARE(int(drag->kind), kind);
        QCOMPARE(drag->slot, slot);
    }
}

void TestIconDrag::pointerOverLinkIconShowsItsTooltip()
{
    Window x;
    LinkProfile &link = x.f.records.links[5];
    link.RemoteHost = QStringLiteral("ftp.five");
    link.Login = QStringLiteral("me");
    link.RemoteFile = QStringLiteral("ip.html");
    QWidget *icon = x.control(QStringLiteral("LinkBox5"));
    QTest::mouseMove(icon, QPoint(10, 10));
    // The last position counts: the coordinates checked below belong to (10, 12), not to the first
    // move.
    QTest::mouseMove(icon, QPoint(10, 12));
    const StatusDisplay &display = x.f.tracker->statusDisplay();
    // Host and login stand on the first line, the files on the second. The test does not set
    // Kestrix_.htm; it comes with the fixture's records.
    QCOMPARE(display.toolTip().text(), QStringLiteral("ftp.five [me]\r\nKestrix_.htm-->ip.html"));
    // The state holds window coordinates: for an icon whose left edge is at 100 in the window, x
    // is 110.
    QCOMPARE(x.f.tracker->statusDisplay().state().gMouseX, qint16(icon->mapTo(&x.w, QPoint(10, 12)).x()));
    QCOMPARE(x.f.tracker->statusDisplay().state().gMouseY, qint16(icon->mapTo(&x.w, QPoint(10, 12)).y()));
    QVERIFY(x.f.scheduler.timer("TimerShowToolTip").isActive());
    // The fixture's scheduler is moved on by hand, so the delay passes without waiting. Until then
    // the tooltip has its text and a running timer.
    x.f.scheduler.advance(StatusDisplay::ToolTipDelay);
    QVERIFY(display.toolTip().isVisible());
    // A press on the icon hides it again.
    QTest::mouseClick(icon, Qt::LeftButton);
    QVERIFY(!display.toolTip().isVisible());
}

void TestIconDrag::pointerOverMailIconShowsItsTooltip()
{
    Window x;
    MailboxProfile &box = x.f.records.mailboxes[3];
    box.POPServer = QStringLiteral("pop.three");
    box.POPLogin = QStringLiteral("me");
    QWidget *icon = x.control(QStringLiteral("MailBox3"));
    QTest::mouseMove(icon, QPoint(5, 20));
    QTest::mouseMove(icon, QPoint(6, 20));
    // A mailbox has no files to name, so its tooltip is the one line of server and login.
    QCOMPARE(x.f.tracker->statusDisplay().toolTip().text(), QStringLiteral("pop.three [me]"));
    QCOMPARE(x.f.tracker->statusDisplay().state().gMouseY, qint16(icon->mapTo(&x.w, QPoint(6, 20)).y()));
    QVERIFY(x.f.scheduler.timer("TimerShowToolTip").isActive());
}

// Widgets need a QApplication, which this macro creates; the guiless variant would not do.
QTEST_MAIN(TestIconDrag)
#include "tst_icondrag.moc"
