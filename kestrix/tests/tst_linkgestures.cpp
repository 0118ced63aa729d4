/*
 * Drives a tracker by icon drops, drag motions and pointer moves, then compares the FTP script's
 * recorded calls, the link and mailbox records and the window model with what the gesture should
 * cause. The tests build their own TrackerFixture, so no state passes from one to the next. Those
 * that publish follow one path: activate link slots, list the scripted servers in the order the
 * connections will meet them, make the drop, and advance the scheduler until the run's link number
 * is back at 0. The script has to be in place before the drop, because a run starts inside the
 * call. Two tests are table driven, with a data method filling the rows its partner fetches.
 */
#include "fakes/TrackerFixture.h"

#include "core/Scheduler.h"
#include "feedback/StatusDisplay.h"
#include "mail/MailCheck.h"
#include "publish/LinkGestures.h"
#include "publish/PublishRun.h"

#include <QtTest>

using Server = FakeFtpClient::Server;

// The link icons' drops, drag pictures and tooltips, on the scripted
// components in virtual time.
class TestLinkGestures : public QObject
{
    Q_OBJECT
private slots:
    void dropOnOnlinePublishesThatLinkAlone();
    void dropOnOnlineKeepsRetriesWithinTheRun();
    void dropOnOfflinePublishesTheOfflinePage();
    void dropOfInactiveLinkOnlyAborts();
    void dropWithoutConnectionShowsAutoSense();
    void dropOnLinkIconCopiesTheWholeLink();
    void dropOnItselfChangesNothing();
    void copyDuringRunLeavesTheRunAlone();
    void mailboxIconsAreIgnoredByLinkTargets();
    void mailboxIconDropsReachTheMailCheck();
    void dragPictures_data();
    void dragPictures();
    void dragOverLinkIconHidesTheTooltip();
    void tooltipText_data();
    void tooltipText();
    void pointerOverLinkIconShowsTheTooltip();
};

namespace {

// Slots count from 1 to 5, the same numbers that index records.links; 0 is kept for spots without
// a slot.
IconDrag link(int slot)
{
    return {IconKind::LinkBox, slot};
}

IconDrag mail(int slot)
{
    return {IconKind::MailBox, slot};
}

// A button has no slot, so its spot carries 0, as the button rows of dragPictures_data do too.
const DropSpot OnlineButton{DropTarget::ButtonOnline, 0};
const DropSpot OfflineButton{DropTarget::ButtonOffline, 0};
const DropSpot CheckMailButton{DropTarget::ButtonCheckMail, 0};

DropSpot linkIcon(int slot)
{
    return {DropTarget::LinkBox, slot};
}

DropSpot mailIcon(int slot)
{
    return {DropTarget::MailBox, slot};
}

// gLink holds the slot being published and 0 when no run is under way. It is 0 before a run as
// well, so a wait on this proves something only after the drop has set gLink.
bool runOver(TrackerFixture &f)
{
    return f.tracker->publish().state().gLink == 0;
}

} // namespace

void TestLinkGestures::dropOnOnlinePublishesThatLinkAlone()
{
    TrackerFixture f;
    f.activateLinks({1, 2, 3, 4, 5});
    // One scripted server is enough: the run must make a single connection although five links are
    // active.
    f.fakes.ftp->servers = {Server::Answers};
    f.tracker->iconDropped(link(3), OnlineButton);
    // No time has passed yet, so this shows that the drop starts the run at once, and with slot 3
    // instead of the first active slot.
    QCOMPARE(f.tracker->publish().state().gLink, qint16(3));
    QVERIFY(f.tracker->publish().state().gSingleONOFFline);
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 60000));
    // The whole list is compared, so a connection to another host, before or after link 3, would
    // fail here. The put names the local file first and the remote name second.
    QCOMPARE(f.fakes.ftp->calls,
             (QStringList{"connect host3", "authenticate user3", "put page3.htm index3.htm", "quit"}));
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("Online"));
    QCOMPARE(f.tracker->model.control(linkBox(3)).picture, Picture::IconON);
    // These links are active too and would be published by Command::Online; their icons must stay
    // as they were.
    for (int n : {1, 2, 4, 5})
        QCOMPARE(f.tracker->model.control(linkBox(n)).picture, Picture::IconOFF);
    // The flag marks a run confined to one link, so it has to go down with the run.
    QVERIFY(!f.tracker->publish().state().gSingleONOFFline);
    // Nothing more follows: the run ended after link 3.
    f.scheduler.advance(120000);
    // The four calls are connect, authenticate, put and quit; two more minutes of virtual time
    // must not add a fifth.
    QCOMPARE(f.fakes.ftp->calls.size(), 4);
}

void TestLinkGestures::dropOnOnlineKeepsRetriesWithinTheRun()
{
    TrackerFixture f;
    f.activateLinks({3, 4, 5});
    // Two retries on top of the first attempt make three connections, which is why three servers
    // are scripted below: two silent ones and one that answers.
    f.records.links[3].RetryImmediate = true;
    f.records.links[3].RetryCount = 2;
    // A short time limit lets both silent attempts run out and the third one finish inside the 120
    // s allowed below.
    f.tracker->model.setText(Control::LogonTimeout, QStringLiteral("10"));
    f.fakes.ftp->servers = {Server::Silent, Server::Silent, Server::Answers};
    f.tracker->iconDropped(link(3), OnlineButton);
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 120000));
    // Links 4 and 5 are active, yet all three connections go to host3: a failed attempt repeats
    // the dropped link and does not move on to the next slot.
    QCOMPARE(f.fakes.ftp->calls.filter(QStringLiteral("connect")),
             (QStringList{"connect host3", "connect host3", "connect host3"}));
    // The silent attempts upload nothing, so one upload, under link 3's remote name, is the third
    // attempt's.
    QCOMPARE(f.fakes.ftp->uploads.size(), 1);
    QCOMPARE(f.fakes.ftp->uploads[0].first, QStringLiteral("index3.htm"));
    // The failed attempts count: the run ends in error, with link 3 online.
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("FTP error"));
    QCOMPARE(f.tracker->model.control(linkBox(3)).picture, Picture::IconON);
    QCOMPARE(f.tracker->model.control(linkBox(4)).picture, Picture::IconOFF);
}

void TestLinkGestures::dropOnOfflinePublishesTheOfflinePage()
{
    TrackerFixture f;
    f.activateLinks({1, 2});
    f.fakes.ftp->servers = {Server::Answers};
    f.tracker->iconDropped(link(2), OfflineButton);
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 60000));
    QCOMPARE(f.fakes.ftp->uploads.size(), 1);
    QCOMPARE(f.fakes.ftp->uploads[0].first, QStringLiteral("index2.htm"));
    // Online and offline pages go to the same remote name, so the name proves little; the page's
    // text, with NOT.ON.LINE.NOW where an address would be, tells the two apart.
    QVERIFY(f.fakes.ftp->uploads[0].second.startsWith("IP NOT.ON.LINE.NOW"));
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("Offline"));
    // The upload succeeded, but what it announced is offline, so the icon is IconOFF and not
    // IconON.
    QCOMPARE(f.tracker->model.control(linkBox(2)).picture, Picture::IconOFF);
}

void TestLinkGestures::dropOfInactiveLinkOnlyAborts()
{
    TrackerFixture f;
    f.activateLinks({1, 2});
    // A server that hangs keeps the run in its upload, which gives the drop below something to
    // abort.
    f.fakes.ftp->servers = {Server::Hangs};
    f.tracker->execute(Command::Online);
    QVERIFY(f.scheduler.advanceUntil([&] { return f.tracker->model.text(Control::Kestrixstatus) == "uploading..."; },
                                     60000));
    // Link 4 is inactive: the run under way is aborted all the same, and
    // nothing new starts.
    f.tracker->iconDropped(link(4), OfflineButton);
    // Checked before time moves on: the abort is complete when iconDropped returns.
    QCOMPARE(f.tracker->publish().state().gLink, qint16(0));
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("timeout..."));
    // Link 1 takes the error picture because it was the one being uploaded, not the dropped link
    // 4.
    QCOMPARE(f.tracker->model.control(linkBox(1)).picture, Picture::IconERROR);
    // Connections made so far are counted first, so that the comparison after 120 s catches a new
    // one to whatever host.
    const int calls = f.fakes.ftp->calls.filter(QStringLiteral("connect")).size();
    f.scheduler.advance(120000);
    QCOMPARE(f.fakes.ftp->calls.filter(QStringLiteral("connect")).size(), calls);
    QCOMPARE(f.tracker->publish().state().gLink, qint16(0));

    // Nothing running and inactive: nothing at all.
    f.fakes.ftp->calls.clear();
    // The call list was emptied just above, so the check below sees this second drop alone. The
    // status text is still the one left by the abort, which shows that the drop did not write a
    // new one.
    f.tracker->iconDropped(link(4), OnlineButton);
    QVERIFY(f.fakes.ftp->calls.isEmpty());
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("timeout..."));
}

void TestLinkGestures::dropWithoutConnectionShowsAutoSense()
{
    TrackerFixture f;
    f.activateLinks({2});
    // The line is broken after the link is activated, so the missing connection is the sole reason
    // for the drop to be turned down.
    f.breakLine();
    f.tracker->iconDropped(link(2), OnlineButton);
    // The refusal shows in the third status panel; gLink stays 0 and no FTP call is made, so
    // nothing has to be cleaned up later.
    QCOMPARE(f.tracker->model.text(Control::StatusPanel3), QStringLiteral("FTP AutoSense"));
    QCOMPARE(f.tracker->publish().state().gLink, qint16(0));
    QVERIFY(f.fakes.ftp->calls.isEmpty());
}

void TestLinkGestures::dropOnLinkIconCopiesTheWholeLink()
{
    TrackerFixture f;
    f.activateLinks({1});
    // A reference into the records: the assignments below change slot 1 itself. The text markers,
    // flags, counter and last status get recognisable values, so that a field left out of the copy
    // shows up.
    LinkProfile &one = f.records.links[1];
    one.Password = QStringLiteral("secret");
    one.IPDummy = QStringLiteral("IPHERE");
    one.DateTimeDummy = QStringLiteral("WHEN");
    one.HTTPDummy = QStringLiteral("HTTP?");
    one.FTPDummy = QStringLiteral("FTP?");
    one.AutoHTTP = true;
    one.AutoFTP = true;
    one.RetryImmediate = true;
    one.RetryCount = 7;
    one.LastStatus = 14;
    // The two icons start with different pictures, so slot 4 can show IconERROR afterwards only if
    // the picture is copied along with the record.
    f.tracker->model.setPicture(linkBox(1), Picture::IconERROR);
    f.tracker->model.setPicture(linkBox(4), Picture::IconDISABLED);
    // This has to be a copy by value. Comparing slot 1 with the reference above would compare the
    // record with itself and pass whatever the drop did.
    const LinkProfile before = one;

    f.tracker->iconDropped(link(1), linkIcon(4));
    // Also a reference, so the checks read the slot as the drop left it.
    const LinkProfile &four = f.records.links[4];
    QVERIFY(four.Active);
    QCOMPARE(four.RemoteHost, QStringLiteral("host1"));
    QCOMPARE(four.Login, QStringLiteral("user1"));
    QCOMPARE(four.Password, QStringLiteral("secret"));
    QCOMPARE(four.Template, QStringLiteral("t1.htm"));
    QCOMPARE(four.LocalFile, QStringLiteral("page1.htm"));
    QCOMPARE(four.RemoteFile, QStringLiteral("index1.htm"));
    QCOMPARE(four.IPDummy, QStringLiteral("IPHERE"));
    QCOMPARE(four.DateTimeDummy, QStringLiteral("WHEN"));
    QCOMPARE(four.HTTPDummy, QStringLiteral("HTTP?"));
    QCOMPARE(four.FTPDummy, QStringLiteral("FTP?"));
    QVERIFY(four.AutoHTTP && four.AutoFTP && four.RetryImmediate);
    QCOMPARE(four.RetryCount, qint16(7));
    QCOMPARE(four.LastStatus, qint16(14));
    QCOMPARE(f.tracker->model.control(linkBox(4)).picture, Picture::IconERROR);
    // The source is unchanged.
    QCOMPARE(f.records.links[1].RemoteHost, before.RemoteHost);
    QCOMPARE(f.tracker->model.control(linkBox(1)).picture, Picture::IconERROR);
    // Nothing started, and the file has not heard of it.
    QCOMPARE(f.tracker->publish().state().gLink, qint16(0));
    QVERIFY(f.fakes.ftp->calls.isEmpty());
    // The copy lives in memory until a save; the INI file must not contain the source's host yet.
    QVERIFY(!f.readFile(QStringLiteral("Kestrix.INI")).contains("host1"));
    // An inactive link copied over an active one makes it inactive.
    f.tracker->iconDropped(link(5), linkIcon(1));
    // Link 5 was never activated and still has the default host, so the copy carries both over:
    // slot 1 loses host1, its active flag and its picture.
    QVERIFY(!f.records.links[1].Active);
    QCOMPARE(f.records.links[1].RemoteHost, QStringLiteral("YourFTPserver"));
    QCOMPARE(f.tracker->model.control(linkBox(1)).picture, Picture::IconDISABLED);
    // The next save carries the copy.
    f.tracker->execute(Command::SaveConfiguration);
    // Slot 1 was overwritten above, so host1 can now come only from the copy in slot 4.
    QVERIFY(f.readFile(QStringLiteral("Kestrix.INI")).contains("host1"));
}

void TestLinkGestures::dropOnItselfChangesNothing()
{
    TrackerFixture f;
    f.activateLinks({2});
    // The picture is set before the counter is connected, so this change is not counted.
    f.tracker->model.setPicture(linkBox(2), Picture::IconON);
    int changes = 0;
    QObject::connect(&f.tracker->model, &MainWindowModel::controlChanged, [&] { ++changes; });
    f.tracker->iconDropped(link(2), linkIcon(2));
    // Zero signals is stricter than equal contents: a drop that rewrote the slot with its own
    // values and announced it would fail here.
    QCOMPARE(changes, 0);
    QCOMPARE(f.records.links[2].RemoteHost, QStringLiteral("host2"));
    QVERIFY(f.records.links[2].Active);
}

void TestLinkGestures::copyDuringRunLeavesTheRunAlone()
{
    TrackerFixture f;
    f.activateLinks({1, 2});
    f.fakes.ftp->servers = {Server::Answers};
    f.tracker->execute(Command::Online);
    // The run must still be opening link 1 when the copy is made, otherwise the test would not
    // cover a copy during a run.
    QCOMPARE(f.tracker->publish().state().gLink, qint16(1));
    QVERIFY(f.tracker->publish().RunStarting());
    // Copying link 2 over slot 5 while link 1 is being opened: the run
    // goes on and publishes 1, 2 and then the copy in slot 5.
    f.tracker->iconDropped(link(2), linkIcon(5));
    QCOMPARE(f.tracker->publish().state().gLink, qint16(1));
    // TimerFatal still runs, so the drop has left the run's timing alone as well as its link
    // number.
    QVERIFY(f.scheduler.timer("TimerFatal").isActive());
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 120000));
    // Slot 5 was inactive when the run began and is still published, so the run looks at a slot
    // when it gets there. Its connection goes to host2 because the record was copied from link 2.
    QCOMPARE(f.fakes.ftp->calls.filter(QStringLiteral("connect")),
             (QStringList{"connect host1", "connect host2", "connect host2"}));
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("Online"));
    QCOMPARE(f.tracker->model.control(linkBox(5)).picture, Picture::IconON);
}

void TestLinkGestures::mailboxIconsAreIgnoredByLinkTargets()
{
    TrackerFixture f;
    f.activateLinks({1, 2});
    // The mailbox is active and has a server, so a drop that does nothing is ignored for its kind
    // and not for an empty or inactive slot.
    f.records.mailboxes[1].POPActive = true;
    f.records.mailboxes[1].POPServer = QStringLiteral("pop1");
    const LinkProfile before = f.records.links[2];
    // Covers the three link targets: both run buttons and a link icon. If one of them took the
    // bare slot number, slot 1 would be published or copied.
    for (const DropSpot &spot : {OnlineButton, OfflineButton, linkIcon(2)})
        f.tracker->iconDropped(mail(1), spot);
    QCOMPARE(f.tracker->publish().state().gLink, qint16(0));
    QVERIFY(f.fakes.ftp->calls.isEmpty());
    QCOMPARE(f.records.links[2].RemoteHost, before.RemoteHost);
    QCOMPARE(f.tracker->model.control(linkBox(2)).picture, Picture::IconOFF);
    // A link icon means nothing to the mailbox targets either.
    f.tracker->iconDropped(link(1), CheckMailButton);
    // Mailbox 1 is set up, so a link drag mistaken for a mailbox drag would start a check or
    // overwrite slot 3, whose default server is compared below.
    f.tracker->iconDropped(link(1), mailIcon(3));
    QCOMPARE(f.tracker->mail().state().gMail, qint16(0));
    QVERIFY(f.fakes.pop->calls.isEmpty());
    QCOMPARE(f.records.mailboxes[3].POPServer, QStringLiteral("YourPOPserver"));
}

void TestLinkGestures::mailboxIconDropsReachTheMailCheck()
{
    TrackerFixture f;
    f.activateLinks({});
    f.records.mailboxes[2].POPActive = true;
    f.records.mailboxes[2].POPServer = QStringLiteral("pop2");
    // Writing the record does not go through the window, so the picture that the copy should carry
    // is set separately.
    f.tracker->model.setPicture(mailBox(2), Picture::MailON);
    f.tracker->iconDropped(mail(2), mailIcon(4));
    QCOMPARE(f.records.mailboxes[4].POPServer, QStringLiteral("pop2"));
    QCOMPARE(f.tracker->model.control(mailBox(4)).picture, Picture::MailON);
    f.tracker->iconDropped(mail(2), CheckMailButton);
    // Both drops use mailbox 2 as the source; the number here confirms that the check starts with
    // the dropped mailbox, not with the lowest active slot, which is also 2 here but holds no
    // special flag.
    QCOMPARE(f.tracker->mail().state().gMail, qint16(2));
    QVERIFY(f.tracker->mail().state().gSingleMailCheck);
    // value(0) yields an empty string for an empty list, so a missing call fails the comparison
    // instead of reading past the end.
    QCOMPARE(f.fakes.pop->calls.value(0), QStringLiteral("connect pop2"));
}

void TestLinkGestures::dragPictures_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("motion");
    // The enums travel as int and are cast back in dragPictures, which leaves room for -1 beside
    // the real pictures.
    QTest::addColumn<int>("expected"); // -1: unchanged

    const int L = int(IconKind::LinkBox), M = int(IconKind::MailBox);
    const int on = int(DropTarget::ButtonOnline), off = int(DropTarget::ButtonOffline),
              mailButton = int(DropTarget::ButtonCheckMail), li = int(DropTarget::LinkBox),
              mi = int(DropTarget::MailBox);
    const int enter = int(DragMotion::Enter), over = int(DragMotion::Over), leave = int(DragMotion::Leave);
    // No change is not the same as Picture::None. Leaving a run button returns None, an explicit
    // answer, whereas moving on over it returns no picture at all.
    const int same = -1;
    // Link 2 is dragged; its icon shows IconERROR.
    QTest::newRow("link enters ONline") << L << on << 0 << enter << int(Picture::IconON);
    QTest::newRow("link over ONline") << L << on << 0 << over << same;
    QTest::newRow("link leaves ONline") << L << on << 0 << leave << int(Picture::None);
    QTest::newRow("link enters OFFline") << L << off << 0 << enter << int(Picture::IconOFF);
    QTest::newRow("link leaves OFFline") << L << off << 0 << leave << int(Picture::None);
    QTest::newRow("link enters another link") << L << li << 4 << enter << int(Picture::IconCOPY);
    // The dragged slot is 2, so this target is the source itself: no copy would happen, and the
    // link's own picture is expected instead of IconCOPY.
    QTest::newRow("link enters its own icon") << L << li << 2 << enter << int(Picture::IconERROR);
    QTest::newRow("link over another link") << L << li << 4 << over << same;
    QTest::newRow("link leaves a link") << L << li << 4 << leave << int(Picture::IconERROR);
    // Targets that take no links leave the picture as it is, even on Enter.
    QTest::newRow("link enters e-mail") << L << mailButton << 0 << enter << same;
    QTest::newRow("link enters a mailbox") << L << mi << 1 << enter << same;
    // Mailbox 2 is dragged.
    QTest::newRow("mailbox enters another mailbox") << M << mi << 3 << enter << int(Picture::IconMAILcopy);
    QTest::newRow("mailbox enters its own icon") << M << mi << 2 << enter << int(Picture::IconMAILon);
    QTest::newRow("mailbox leaves a mailbox") << M << mi << 3 << leave << int(Picture::IconMAILon);
    QTest::newRow("mailbox over a mailbox") << M << mi << 3 << over << same;
    QTest::newRow("mailbox enters ONline") << M << on << 0 << enter << same;
    QTest::newRow("mailbox leaves ONline") << M << on << 0 << leave << same;
    QTest::newRow("mailbox enters a link") << M << li << 2 << enter << same;
}

void TestLinkGestures::dragPictures()
{
    QFETCH(int, kind);
    QFETCH(int, target);
    QFETCH(int, slot);
    QFETCH(int, motion);
    QFETCH(int, expected);
    TrackerFixture f;
    f.activateLinks({2});
    f.tracker->model.setPicture(linkBox(2), Picture::IconERROR);
    // Slot 2 is dragged in all rows; the slot column names the target, so a row with an icon
    // target in slot 2 means a drop on itself.
    const IconDrag drag{IconKind(kind), 2};
    const DragImage image = f.tracker->iconDragMoved(drag, {DropTarget(target), slot}, DragMotion(motion));
    // The returned image may be empty, which means that the picture stays. It is tested for that
    // before being compared with a picture.
    if (expected < 0)
        QVERIFY(!image);
    else
        QCOMPARE(image, DragImage(Picture(expected)));
    // A drag starts with the icon's own picture, a mailbox with IconMAILon.
    QCOMPARE(f.tracker->iconDragStarted(drag),
             IconKind(kind) == IconKind::LinkBox ? Picture::IconERROR : Picture::IconMAILon);
}

void TestLinkGestures::dragOverLinkIconHidesTheTooltip()
{
    TrackerFixture f;
    f.activateLinks({1});
    StatusDisplay &display = f.tracker->statusDisplay();
    // The pointer is reported twice, two pixels apart, before the timer is expected to run. A
    // failing QVERIFY in a lambda normally returns from the lambda only, so the loop below would
    // still go on.
    auto armTip = [&] {
        display.ShowTooltip(QStringLiteral("tip"), 100, 50);
        display.ShowTooltip(QStringLiteral("tip"), 100, 52);
        QVERIFY(f.scheduler.timer("TimerShowToolTip").isActive());
        QVERIFY(f.tracker->statusDisplay().state().gToolTipWillShow);
    };
    // Two drags by three motions give six cases. The tooltip is armed anew for each, since the
    // case before has just cancelled it. The mailbox drag counts too, although a link icon ignores
    // its drop.
    for (const IconDrag &drag : {link(1), mail(1)}) {
        for (DragMotion motion : {DragMotion::Enter, DragMotion::Over, DragMotion::Leave}) {
            armTip();
            f.tracker->iconDragMoved(drag, linkIcon(3), motion);
            QVERIFY(!f.scheduler.timer("TimerShowToolTip").isActive());
            QVERIFY(!f.tracker->statusDisplay().state().gToolTipWillShow);
        }
    }
    // Shown tooltips go too.
    armTip();
    // Once the delay has passed the tooltip is on screen, which is a different state from the
    // armed timer tested above.
    f.scheduler.advance(StatusDisplay::ToolTipDelay);
    QVERIFY(display.toolTip().isVisible());
    // The drag is over its own icon here, where a drop would do nothing; the tooltip must go all
    // the same.
    f.tracker->iconDragMoved(link(1), linkIcon(1), DragMotion::Over);
    QVERIFY(!display.toolTip().isVisible());
    // Over a run button a tooltip stays.
    f.tracker->pointerOverWindow();
    armTip();
    // This is the counterpart to the link icons: the armed timer has to survive a drag that enters
    // a button.
    f.tracker->iconDragMoved(link(1), OnlineButton, DragMotion::Enter);
    QVERIFY(f.scheduler.timer("TimerShowToolTip").isActive());
    // A click hides it too.
    f.tracker->linkIconClicked(1);
    QVERIFY(!f.scheduler.timer("TimerShowToolTip").isActive());
}

void TestLinkGestures::tooltipText_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    // The tip of a link whose shown fields hold their defaults. Rows that change a field which is
    // not shown expect exactly this text.
    const QString twoLines = QStringLiteral("YourFTPserver [YourLOGINid]\r\nKestrix_.htm-->Kestrix.htm");
    // The tip is a bare " - " while the text fields all hold their defaults, or are all empty. One
    // text field that differs is enough for the full two lines.
    QTest::newRow("defaults") << "" << "" << " - ";
    QTest::newRow("blank") << "blank" << "" << " - ";
    QTest::newRow("host") << "RemoteHost" << "ftp.example.org"
                          << "ftp.example.org [YourLOGINid]\r\nKestrix_.htm-->Kestrix.htm";
    QTest::newRow("login") << "Login" << "me" << "YourFTPserver [me]\r\nKestrix_.htm-->Kestrix.htm";
    // The password counts as a difference from the defaults, so the full tip appears, but its
    // value must not be in it.
    QTest::newRow("password, never shown") << "Password" << "secret" << twoLines;
    QTest::newRow("template") << "Template" << "mine.htm" << "YourFTPserver [YourLOGINid]\r\nmine.htm-->Kestrix.htm";
    QTest::newRow("local file") << "LocalFile" << "out.htm" << twoLines;
    QTest::newRow("remote file") << "RemoteFile" << "ip.html" << "YourFTPserver [YourLOGINid]\r\nKestrix_.htm-->ip.html";
    QTest::newRow("IP marker") << "IPDummy" << "X" << twoLines;
    QTest::newRow("date marker") << "DateTimeDummy" << "X" << twoLines;
    QTest::newRow("HTTP marker") << "HTTPDummy" << "X" << twoLines;
    QTest::newRow("FTP marker") << "FTPDummy" << "X" << twoLines;
    // The comparison with the default host is case-sensitive, so the lower-case spelling makes the
    // link count as set up.
    QTest::newRow("case counts") << "RemoteHost" << "yourftpserver"
                                 << "yourftpserver [YourLOGINid]\r\nKestrix_.htm-->Kestrix.htm";
    // Flags and the retry count are not part of the comparison, so changing them leaves the short
    // tip.
    QTest::newRow("only a flag differs") << "flags" << "" << " - ";
}

void TestLinkGestures::tooltipText()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    TrackerFixture f;
    // This local name hides the link() helper for the rest of the method.
    LinkProfile &link = f.records.links[3];
    // Maps a row's field name to the live member in slot 3. A name that is missing here would give
    // a null pointer, which the last branch below dereferences, so a new row needs its field in
    // this table.
    const QHash<QString, QString *> fields{
        {"RemoteHost", &link.RemoteHost}, {"Login", &link.Login},       {"Password", &link.Password},
        {"Template", &link.Template},     {"LocalFile", &link.LocalFile}, {"RemoteFile", &link.RemoteFile},
        {"IPDummy", &link.IPDummy},       {"DateTimeDummy", &link.DateTimeDummy},
        {"HTTPDummy", &link.HTTPDummy},   {"FTPDummy", &link.FTPDummy}};
    if (field == QStringLiteral("blank")) {
        for (QString *text : fields)
            text->clear();
    } else if (field == QStringLiteral("flags")) {
        // Changes the non-text members only; the ten text fields keep their defaults.
        link.Active = link.AutoHTTP = link.AutoFTP = link.RetryImmediate = true;
        link.RetryCount = 3;
    } else if (!field.isEmpty()) {
        *fields.value(field) = value;
    }
    QCOMPARE(f.tracker->linkGestures().linkBoxTipText(3), expected);
}

void TestLinkGestures::pointerOverLinkIconShowsTheTooltip()
{
    TrackerFixture f;
    f.activateLinks({2});
    f.records.links[2].Template = QStringLiteral("t.htm");
    // Two reports at slightly different points, as in dragOverLinkIconHidesTheTooltip, are needed
    // before the timer is expected to run.
    f.tracker->pointerOverLinkBox(2, QPoint(300, 80));
    f.tracker->pointerOverLinkBox(2, QPoint(300, 82));
    // The text is already in place while the tooltip still waits to be shown.
    QCOMPARE(f.tracker->statusDisplay().toolTip().text(), QStringLiteral("host2 [user2]\r\nt.htm-->index2.htm"));
    QVERIFY(f.scheduler.timer("TimerShowToolTip").isActive());
    f.scheduler.advance(StatusDisplay::ToolTipDelay);
    QVERIFY(f.tracker->statusDisplay().toolTip().isVisible());
    // The pointer does not move again, so the tooltip has to vanish by its own time limit.
    f.scheduler.advance(StatusDisplay::ToolTipDuration);
    QVERIFY(!f.tracker->statusDisplay().toolTip().isVisible());
}

// Supplies main() with a core application and no GUI. The moc output is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLinkGestures)
#include "tst_linkgestures.moc"
