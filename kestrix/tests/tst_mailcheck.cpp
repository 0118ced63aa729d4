/*
 * Runs the tracker's mail check against scripted POP3 hosts and compares connections, client
 * calls, counts, sounds, log lines and window state. MailFixture starts a tracker and ties one
 * scripted host to each activated slot; a test then starts a check by command, drop or countdown
 * and moves the scheduler until checkOver holds. Mailboxes are visited one after another over a
 * single POP client, so many tests turn on when a connection closes and which timer moves the
 * check on. Times are virtual milliseconds, which allows exact comparisons such as 9999 ms against
 * 10000 ms.
 */
#include "fakes/FakePopServer.h"
#include "fakes/LoggedEvents.h"
#include "fakes/TrackerFixture.h"

#include "core/Scheduler.h"
#include "core/SoundPlayer.h"
#include "feedback/EventLog.h"
#include "feedback/StatusDisplay.h"
#include "mail/MailCheck.h"

#include "publish/LinkGestures.h"

#include <QLoggingCategory>
#include <QtTest>

using Behaviour = FakePopServer::Behaviour;

namespace {

// Notes the path of each sound in the order of the calls, so tests can compare which sounds were
// asked for without playing one.
class RecordingSoundPlayer final : public SoundPlayer
{
public:
    void play(const QString &wavPath) override { played << wavPath; }
    QStringList played;
};

// A started tracker with a scripted POP3 server behind its component, the
// address known, and a recording sound player.
struct MailFixture : TrackerFixture
{
    // Built from the base's POP client and scheduler, which exist by now because the base class is
    // constructed before the members here.
    FakePopServer server{*fakes.pop, scheduler};
    RecordingSoundPlayer sound;
    QList<qint64> connectTimes;
    // Filled by the connection made at the end of the constructor, so it holds the icon changes
    // since start-up and none from before.
    QList<Picture> icons;

    // The order matters: the INI text must be on disk before StartTracker, which takes the
    // mailboxes and the interval from it. The sound player is set before the start too, and the
    // icon recorder is connected last.
    explicit MailFixture(const QByteArray &ini = {})
    {
        // Without INI text nothing is written here, and the tracker starts without settings from
        // the test.
        if (!ini.isEmpty())
            writeIni("[Kestrix]\r\n" + ini + "\r\n");
        tracker->setSoundPlayer(&sound);
        tracker->StartTracker();
        holdAddressProbe();
        QObject::connect(&tracker->model, &MainWindowModel::windowIconChanged,
                         [this] { icons << tracker->model.windowIcon(); });
    }
    // The members of this struct are destroyed before the base that holds the tracker. Without
    // this call the tracker would keep a pointer to a sound player that is already gone.
    ~MailFixture() { tracker->setSoundPlayer(nullptr); }

    const MailCheck &mail() const { return tracker->mail(); }
    TrackerSettings &settings() { return records.settings; }
    TrackerState &state() { return records.state; }
    MainWindowModel &model() { return tracker->model; }

    // Slot n active on host<n> as user<n>, holding messages.
    MailboxProfile &activate(int n, int messages = 0, Behaviour behaviour = Behaviour::Answers)
    {
        // Returns a reference to the live record, so a caller can go on setting fields, as in
        // activate(1, 3).POPNotify = true.
        MailboxProfile &box = records.mailboxes[n];
        box.POPActive = true;
        box.POPServer = QStringLiteral("host%1").arg(n);
        box.POPLogin = QStringLiteral("user%1").arg(n);
        box.POPPassword = QStringLiteral("secret%1").arg(n);
        // The record is written directly, so the count label and the icon are brought into line
        // with it by hand.
        model().setVisible(mailBoxCount(n), true);
        model().setPicture(mailBox(n), Picture::MailON);
        // The script is stored under the server name put into the record. That name is what links
        // slot n to its behaviour: slot 2 connects to host2 and meets the script stored as host2.
        FakePopServer::Mailbox script;
        script.messages = messages;
        script.behaviour = behaviour;
        server.hosts.insert(box.POPServer, script);
        return box;
    }
    // Changes the script that activate stored for this slot, so activate comes first.
    void setMessages(int n, int messages) { server.hosts[QStringLiteral("host%1").arg(n)].messages = messages; }

    QString count(int n) { return model().text(mailBoxCount(n)); }
    QString panel(Control c) { return model().text(c); }

    // Both halves are needed. gMail drops to 0 at once on an abort while the connection may still
    // be closing, and the client can be idle between two mailboxes while gMail is not 0. The
    // result is also true before a check has begun.
    bool checkOver() { return tracker->mail().state().gMail == 0 && fakes.pop->isIdle(); }
    // Runs a check of all mailboxes to its end.
    bool checkAll(qint64 limitMs = 120000)
    {
        // The command sets gMail before it returns if there is something to visit, so the wait
        // below does not end too early. The result is false if the check outlasts the limit, hence
        // the QVERIFY around the calls.
        tracker->execute(Command::CheckMail);
        return scheduler.advanceUntil([this] { return checkOver(); }, limitMs);
    }

    QStringList calls() const { return fakes.pop->calls; }
};

// Relies on the eight frames lying next to each other in the Picture enumeration.
bool isAnimationFrame(Picture p)
{
    return int(p) >= int(Picture::AnimationFrame1) && int(p) <= int(Picture::AnimationFrame8);
}

QList<int> intList(const QString &text)
{
    // Empty parts are skipped, so an empty text gives an empty list and not a list with one 0.
    // That is how the "off" row of timedChecks expects no check at all.
    QList<int> values;
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        values << item.toInt();
    return values;
}

// A Qt message handler is a plain function without a user pointer, so the lines it keeps and the
// handler it replaced have to live outside the test.
QStringList traced;
QtMessageHandler previousHandler = nullptr;

void keepMailTrace(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // The category may be null and is tested before the comparison. Messages of other categories
    // go on to the handler that was there before, so the test's own output is not swallowed.
    if (context.category && qstrcmp(context.category, "kestrix.mail.check") == 0)
        traced << text;
    else if (previousHandler)
        previousHandler(type, context, text);
}

} // namespace

// The mail check cycle over the mailboxes, on a scripted POP3 server in
// virtual time.
class TestMailCheck : public QObject
{
    Q_OBJECT
private slots:
    void countdown_data();
    void countdown();
    void countdownShowsMinutesLeft();
    void timedChecks_data();
    void timedChecks();
    void countdownArmedAtStartUp();

    void checkVisitsActiveMailboxesInOrder();
    void newMail_data();
    void newMail();
    void soundPathRelativeToTheConfigDirectory();

    void logonTimeout_data();
    void logonTimeout();
    void refusedLogonEndsAtTheTimeLimit();
    void silentServerEndsAtTheTimeLimit();
    void nextMailboxWaitsForTheClosingConnection();
    void lateGreetingKeepsTheNextVisitsConnect();
    void leftoverTimeLimitAfterACheck();
    void errorOutsideACheck();

    void checkDuringACheckStartsAgain();
    void abortDuringACheck();
    void closeRefusedDuringACheck();
    void noConnection();
    void connectionLostBetweenMailboxes();
    void noActiveMailbox();
    void singleMailboxCheck();

    void summaryText_data();
    void summaryText();
    void statusTipCarriesTheSummary();
    void tooltipText_data();
    void tooltipText();
    void pointerOverMailBoxRequestsTheTooltip();
    void dropCopiesTheMailbox();

    void visitStepsAreTracedByName();
};

void TestMailCheck::countdown_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<bool>("active");
    // The text the field shows after the edit; when the check is timed, the countdown label starts
    // with the same text.
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("timed");
    // From one minute up the timer ticks once a minute and counts whole minutes down. Below that
    // the timer spans the whole interval and the minute count is 0: 0.5 gives 30000 ms.
    QTest::addColumn<int>("timerMs");
    QTest::addColumn<int>("minutes");
    QTest::newRow("5") << "5" << true << "5" << true << 60000 << 5;
    QTest::newRow("leading zero") << "05" << true << "5" << true << 60000 << 5;
    QTest::newRow("half a minute") << "0.50" << true << "0.5" << true << 30000 << 0;
    // A half rounds to the even neighbour, so 2.5 and 1.5 both count 2 minutes. The field still
    // shows the number as typed.
    QTest::newRow("2.5 rounds to even") << "2.5" << true << "2.5" << true << 60000 << 2;
    QTest::newRow("1.5 rounds to even") << "1.5" << true << "1.5" << true << 60000 << 2;
    QTest::newRow("a tenth") << "0.1" << true << "0.1" << true << 6000 << 0;
    // A positive value under the shortest interval is raised to 0.1 minutes, which is 6000 ms.
    QTest::newRow("below the shortest") << "0.00002" << true << "0.1" << true << 6000 << 0;
    // Text that does not start with a number counts as 0, which switches the timed check off.
    QTest::newRow("not a number") << "abc" << true << "0" << false << 0 << 0;
    QTest::newRow("zero") << "0" << true << "0" << false << 0 << 0;
    // A negative number stays in the field but is not timed; it is not raised to 0.1 like a small
    // positive one.
    QTest::newRow("negative") << "-3" << true << "-3" << false << 0 << 0;
    // The leading number is used and the rest dropped, also from the field.
    QTest::newRow("trailing text") << "7 min" << true << "7" << true << 60000 << 7;
    // A valid interval is not enough: without an active mailbox no timer runs.
    QTest::newRow("no active mailbox") << "5" << false << "5" << false << 0 << 0;
    // Capped at 32767, the largest value of the 16-bit minute counter.
    QTest::newRow("beyond 16 bits") << "99999999" << true << "32767" << true << 60000 << 32767;
}

void TestMailCheck::countdown()
{
    QFETCH(QString, interval);
    QFETCH(bool, active);
    QFETCH(QString, shown);
    QFETCH(bool, timed);
    QFETCH(int, timerMs);
    QFETCH(int, minutes);
    MailFixture f;
    if (active)
        f.activate(2);
    f.model().setText(Control::MailCheckInterval, interval);
    f.tracker->mailCheckIntervalEdited();
    QCOMPARE(f.panel(Control::MailCheckInterval), shown);
    // The two lines and the countdown label appear and disappear together with the timer.
    for (Control c : {Control::POPcheckline1, Control::POPcheckline2, Control::NextPOPcheck})
        QCOMPARE(f.model().isVisible(c), timed);
    QCOMPARE(f.scheduler.timer("TimerMailCheck").isActive(), timed);
    // Rows without a timed check hold 0 in the remaining columns, which says nothing about the
    // timer or the counter.
    if (!timed)
        return;
    QCOMPARE(f.scheduler.timer("TimerMailCheck").interval(), timerMs);
    QCOMPARE(int(f.tracker->mail().state().gMinToNextMailCheck), minutes);
    QCOMPARE(f.panel(Control::NextPOPcheck), shown);
}

void TestMailCheck::countdownShowsMinutesLeft()
{
    MailFixture f;
    f.activate(1, 1);
    f.model().setText(Control::MailCheckInterval, QStringLiteral("3"));
    f.tracker->mailCheckIntervalEdited();
    QCOMPARE(f.panel(Control::NextPOPcheck), QStringLiteral("3"));
    f.scheduler.advance(60000);
    QCOMPARE(f.panel(Control::NextPOPcheck), QStringLiteral("2"));
    f.scheduler.advance(60000);
    QCOMPARE(f.panel(Control::NextPOPcheck), QStringLiteral("1"));
    // Two of three minutes are over and nothing has connected; the check belongs to the third
    // tick.
    QVERIFY(f.server.connections.isEmpty());
    f.scheduler.advance(60000);
    // At 0 the check runs and the countdown starts again.
    QCOMPARE(f.server.connections, QStringList{"host1"});
    QCOMPARE(f.panel(Control::NextPOPcheck), QStringLiteral("3"));
    QCOMPARE(f.tracker->mail().state().gMinToNextMailCheck, qint16(3));
}

void TestMailCheck::timedChecks_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QString>("checksAt"); // seconds, within the first 10 minutes
    // 600 s at 30 s each make 20 checks, the last one exactly at the end of the time span.
    QTest::newRow("half a minute") << "0.5" << "30,60,90,120,150,180,210,240,270,300,330,360,390,420,450,480,510,540,570,600";
    // The rounded 2 minutes decide, so the checks come 120 s apart and not 150 s.
    QTest::newRow("2.5 minutes: every 2") << "2.5" << "120,240,360,480,600";
    QTest::newRow("5 minutes") << "5" << "300,600";
    QTest::newRow("off") << "0" << "";
}

void TestMailCheck::timedChecks()
{
    QFETCH(QString, interval);
    QFETCH(QString, checksAt);
    MailFixture f;
    f.activate(1, 2);
    QList<qint64> starts;
    // Entering Resolving marks the start of a connection. With one active mailbox that is once per
    // check, so the list holds the start times of the checks in seconds.
    QObject::connect(f.fakes.pop, &PopClient::stateChanged, [&] {
        if (f.fakes.pop->connectionState() == ConnectionState::Resolving)
            starts << f.scheduler.elapsed() / 1000;
    });
    f.model().setText(Control::MailCheckInterval, interval);
    f.tracker->mailCheckIntervalEdited();
    // A single long advance runs all the timers due on the way, including those at exactly 600 s.
    f.scheduler.advance(600000);
    QList<qint64> expected;
    for (int s : intList(checksAt))
        expected << s;
    QCOMPARE(starts, expected);
}

void TestMailCheck::countdownArmedAtStartUp()
{
    // An active mailbox from the INI is enough to arm the countdown at start-up, without an edit
    // of the field. The interval 02 is shown as 2.
    MailFixture f("POPActive1=True;\r\nPOPServer1=host1;\r\nMailCheckStartup=True;\r\nMailCheckInterval=02;");
    QVERIFY(f.scheduler.timer("TimerMailCheck").isActive());
    QCOMPARE(f.scheduler.timer("TimerMailCheck").interval(), 60000);
    QCOMPARE(f.panel(Control::MailCheckInterval), QStringLiteral("2"));
    QCOMPARE(f.panel(Control::NextPOPcheck), QStringLiteral("2"));
    QVERIFY(f.model().isVisible(Control::POPcheckline1));
    // The start-up check waits for the first address.
    QVERIFY(f.tracker->addressProbe().state().gNeedMailCheck);
    QVERIFY(f.server.connections.isEmpty());

    // The same interval without an active mailbox and without the start-up setting: neither the
    // countdown nor the pending check may appear.
    MailFixture g("MailCheckInterval=2;");
    QVERIFY(!g.scheduler.timer("TimerMailCheck").isActive());
    QVERIFY(!g.model().isVisible(Control::NextPOPcheck));
    QVERIFY(!g.tracker->addressProbe().state().gNeedMailCheck);
}

void TestMailCheck::checkVisitsActiveMailboxesInOrder()
{
    MailFixture f;
    f.settings().LOGMail = true;
    // Both mailboxes ask for a sound, but only the first will have news. Slot 2 stays inactive, so
    // the check has a gap to step over.
    f.activate(1, 3).POPNotify = true;
    f.activate(3, 0).POPNotify = true;
    QList<qint64> quitsAt, connectsAt;
    // Notes when each connection starts and when it begins to close; the two lists show the rhythm
    // of the visits.
    QObject::connect(f.fakes.pop, &PopClient::stateChanged, [&] {
        if (f.fakes.pop->connectionState() == ConnectionState::Resolving)
            connectsAt << f.scheduler.elapsed();
        if (f.fakes.pop->connectionState() == ConnectionState::Closing)
            quitsAt << f.scheduler.elapsed();
    });
    f.tracker->execute(Command::CheckMail);
    // The check is under way when the command returns, before any virtual time has passed.
    QCOMPARE(f.tracker->mail().state().gMail, qint16(1));
    QVERIFY(f.scheduler.timer("TimerAnimation").isActive());
    QVERIFY(f.scheduler.advanceUntil([&] { return f.checkOver(); }, 60000));

    QCOMPARE(f.calls(), (QStringList{"connect host1", "authenticate user1", "quit", "connect host3",
                                     "authenticate user3", "quit"}));
    // The first poll tick after the count quits; the next one, finding the
    // connection closed, moves on.
    QCOMPARE(quitsAt, (QList<qint64>{500, 1500}));
    QCOMPARE(connectsAt, (QList<qint64>{0, 1000}));
    QCOMPARE(f.count(1), QStringLiteral("3"));
    QCOMPARE(f.count(3), QStringLiteral("0"));
    QCOMPARE(f.records.mailboxes[1].MessageCount, qint32(3));
    // Mailbox 3 holds 0 messages, which is no news, so the one sound is for mailbox 1.
    QCOMPARE(f.sound.played, QStringList{f.path(QStringLiteral("yougotmail.wav"))});
    QCOMPARE(f.panel(Control::StatusPanel1), QStringLiteral("Disconnected"));
    QCOMPARE(f.panel(Control::StatusPanel2), QStringLiteral("Base"));
    QCOMPARE(f.panel(Control::StatusPanel3), QStringLiteral("+OK Logging out."));

    // The summary line comes between the logon and the disconnect, when the count is known. It
    // lists the slots in order, with a backtick for an inactive one, so slot 3 already shows 0
    // before its visit.
    const QStringList visit1 = {"POP Resolving host | ",
                                "POP Connected | ",
                                "POP Authorization | +OK Dovecot ready.",
                                "POP Transaction | +OK Logged in.",
                                "Mail 3 ` 0 ` `",
                                "POP Disconnecting | +OK 3 900",
                                "POP Disconnected | +OK Logging out.",
                                "POP Base | +OK Logging out."};
    // The same steps without a Mail line, because a count of 0 is not news.
    const QStringList visit3 = {"POP Resolving host | ",
                                "POP Connected | ",
                                "POP Authorization | +OK Dovecot ready.",
                                "POP Transaction | +OK Logged in.",
                                "POP Disconnecting | +OK 0 0",
                                "POP Disconnected | +OK Logging out.",
                                "POP Base | +OK Logging out."};
    QCOMPARE(loggedEvents(), QStringList{"CheckMail"} + visit1 + visit3);

    // The busy animation owns the icon until the check ends; then the
    // icon shows that mail waits.
    QVERIFY(!f.scheduler.timer("TimerAnimation").isActive());
    QCOMPARE(f.model().windowIcon(), Picture::IconOFFmail);
    QVERIFY(f.icons.size() > 2);
    // Stops one short of the end, since the last icon is the mail icon compared above; all those
    // before it must be animation frames.
    for (qsizetype i = 0; i + 1 < f.icons.size(); ++i)
        QVERIFY2(isAnimationFrame(f.icons.at(i)), qPrintable(QString::number(i)));
    QCOMPARE(f.icons.first(), Picture::AnimationFrame2);
}

void TestMailCheck::newMail_data()
{
    // A check has news when the count differs from the last one and is not 0. For 4,4,2,0 the
    // answer is yes, no, yes, no: a fall to 2 counts, a fall to 0 does not.
    QTest::addColumn<QString>("counts");   // one check each
    QTest::addColumn<bool>("notify");
    QTest::addColumn<bool>("logMail");
    QTest::addColumn<QString>("news");     // 1 where the check has news
    QTest::newRow("first 4, same 4, fall to 2, fall to 0") << "4,4,2,0" << true << true << "1,0,1,0";
    QTest::newRow("rise from 0") << "0,1,3" << true << true << "0,1,1";
    // Notify governs the sound and the log setting governs the line; the news rule is the same for
    // both.
    QTest::newRow("notify off: line only") << "4,4,5" << false << true << "1,0,1";
    QTest::newRow("log off: sound only") << "4,4,5" << true << false << "1,0,1";
    QTest::newRow("both off") << "4,2" << false << false << "1,1";
    // Counts are kept in 32 bits. 32768 and 40000 must differ from the count before them and stay
    // positive; 2147483647 is the largest value, and its repeat is no news.
    QTest::newRow("counts beyond 16 bits")
        << "32767,32768,40000,2147483647,2147483647" << true << true << "1,1,1,1,0";
}

void TestMailCheck::newMail()
{
    QFETCH(QString, counts);
    QFETCH(bool, notify);
    QFETCH(bool, logMail);
    QFETCH(QString, news);
    // One fixture serves the whole row, because the news rule compares a check with the count
    // stored by the one before.
    MailFixture f;
    f.settings().LOGMail = logMail;
    f.activate(2).POPNotify = notify;
    const QList<int> perCheck = intList(counts);
    const QList<int> expectedNews = intList(news);
    int sounds = 0;
    QStringList summaries;
    for (int i = 0; i < perCheck.size(); ++i) {
        f.setMessages(2, perCheck[i]);
        // The count is changed between checks only, so each check meets a steady number of
        // messages.
        QVERIFY(f.checkAll());
        QCOMPARE(f.count(2), QString::number(perCheck[i]));
        QCOMPARE(f.records.mailboxes[2].MessageCount, qint32(perCheck[i]));
        // The sound total and the list of lines grow over the row. After a check without news both
        // must be the same as before it.
        if (expectedNews[i]) {
            sounds += notify ? 1 : 0;
            if (logMail)
                summaries << QStringLiteral("Mail ` %1 ` ` `").arg(perCheck[i]);
        }
        QCOMPARE(f.sound.played.size(), sounds);
        // The expression is anchored at the start, so CheckMail and the POP lines are left out and
        // only summary lines are compared.
        QCOMPARE(loggedEvents().filter(QRegularExpression(QStringLiteral("^(Mail|NO Mail)"))), summaries);
    }
}

void TestMailCheck::soundPathRelativeToTheConfigDirectory()
{
    MailFixture f;
    MailboxProfile &one = f.activate(1, 1);
    one.POPNotify = true;
    // A relative path is taken from the configuration directory and an absolute one is used as it
    // stands.
    one.POPNotifySound = QStringLiteral("sounds/ding.wav");
    MailboxProfile &two = f.activate(2, 1);
    two.POPNotify = true;
    two.POPNotifySound = QStringLiteral("/usr/share/sounds/bell.wav");
    MailboxProfile &three = f.activate(3, 1);
    three.POPNotify = true;
    // This mailbox has new mail and wants a sound, but an empty path plays none, so two sounds are
    // expected from three mailboxes.
    three.POPNotifySound.clear();
    QVERIFY(f.checkAll());
    QCOMPARE(f.sound.played, (QStringList{f.path(QStringLiteral("sounds/ding.wav")),
                                          QStringLiteral("/usr/share/sounds/bell.wav")}));
}

void TestMailCheck::logonTimeout_data()
{
    QTest::addColumn<QString>("text");
    // The limit is kept between 10 and 65 seconds: 5 becomes 10 and 300 becomes 65. Text that is
    // no number gives 10, and 30.4 is rounded to 30.
    QTest::addColumn<int>("seconds");
    QTest::newRow("5") << "5" << 10;
    QTest::newRow("300") << "300" << 65;
    QTest::newRow("not a number") << "abc" << 10;
    QTest::newRow("in range, rounded") << "30.4" << 30;
    // A number too large for 32 bits gives 60, not the upper bound of 65 that 300 gets.
    QTest::newRow("beyond 32 bits") << "99999999999" << 60;
}

void TestMailCheck::logonTimeout()
{
    QFETCH(QString, text);
    QFETCH(int, seconds);
    MailFixture f;
    // A silent server gives no answer to act on, so the time limit alone can move the check on to
    // mailbox 2.
    f.activate(1, 0, Behaviour::Silent);
    f.activate(2, 0);
    f.model().setText(Control::LogonTimeout, text);
    f.tracker->execute(Command::CheckMail);
    // The command writes the corrected limit back to the field.
    QCOMPARE(f.panel(Control::LogonTimeout), QString::number(seconds));
    QCOMPARE(f.scheduler.timer("TimerPOPDisconnect").interval(), seconds * 1000);
    // The wait ends at the moment of the second connection, so the elapsed time below is exactly
    // the limit that was in force.
    QVERIFY(f.scheduler.advanceUntil([&] { return f.server.connections.size() == 2; }, 120000));
    QCOMPARE(f.scheduler.elapsed(), seconds * 1000);
}

void TestMailCheck::refusedLogonEndsAtTheTimeLimit()
{
    MailFixture f;
    f.settings().LOGMail = true;
    f.activate(1, 5, Behaviour::RefusesLogon);
    f.activate(2, 2);
    // Raised to 10 seconds by the check, which is where the 9999 ms and 1 ms below come from.
    f.model().setText(Control::LogonTimeout, QStringLiteral("5"));
    f.tracker->execute(Command::CheckMail);
    // Handles what is due now without moving the clock. The refusal has arrived, yet the time
    // limit still has its full 10 s to run.
    f.scheduler.runPending();
    QCOMPARE(f.panel(Control::StatusPanel3), QStringLiteral("-ERR [AUTH] Authentication failed."));
    QVERIFY(loggedEvents().contains(QStringLiteral("POP ERROR[host1]8:-ERR [AUTH] Authentication failed.")));
    // The script holds 5 messages, but a refused logon never gets as far as counting them.
    QCOMPARE(f.count(1), QStringLiteral("0"));
    QVERIFY(f.scheduler.timer("TimerAnimation").isActive());

    // Nothing more happens until the time limit; then the next mailbox,
    // without the busy animation.
    f.scheduler.advance(9999);
    QCOMPARE(f.server.connections, QStringList{"host1"});
    QCOMPARE(f.tracker->mail().state().gMail, qint16(1));
    f.scheduler.advance(1);
    // The flag is raised when the time limit closes a visit and is down again here, since the
    // visit to mailbox 2 has begun in the same step.
    QVERIFY(f.tracker->mail().state().MailVisitClosed == false);
    QCOMPARE(f.tracker->mail().state().gMail, qint16(2));
    // The animation stops at the time limit although the check goes on with gMail at 2, so the
    // animation is no measure of whether a check is running.
    QVERIFY(!f.scheduler.timer("TimerAnimation").isActive());
    QVERIFY(!isAnimationFrame(f.model().windowIcon()));
    QVERIFY(f.scheduler.advanceUntil([&] { return f.checkOver(); }, 60000));
    QCOMPARE(f.server.connections, (QStringList{"host1", "host2"}));
    QCOMPARE(f.count(2), QStringLiteral("2"));
    QCOMPARE(f.count(1), QStringLiteral("0"));
    // Mail in mailbox 2 is enough for the mail icon; the failed visit to mailbox 1 does not hide
    // it.
    QCOMPARE(f.model().windowIcon(), Picture::IconOFFmail);
}

void TestMailCheck::silentServerEndsAtTheTimeLimit()
{
    MailFixture f;
    f.activate(2, 0, Behaviour::Silent);
    f.activate(4, 1);
    // Inside the allowed range, so it is used unchanged and sets the lower bound below.
    f.model().setText(Control::LogonTimeout, QStringLiteral("20"));
    QVERIFY(f.checkAll());
    QCOMPARE(f.server.connections, (QStringList{"host2", "host4"}));
    QCOMPARE(f.count(4), QStringLiteral("1"));
    QVERIFY(f.scheduler.elapsed() >= 20000);
    // The silent visit takes 20 s and an answered one about 1 s more, so 22 s leaves room for no
    // second time limit.
    QVERIFY(f.scheduler.elapsed() < 22000);
}

void TestMailCheck::nextMailboxWaitsForTheClosingConnection()
{
    // The refused mailbox's connection takes 3 s to close after the time
    // limit: the next mailbox is visited once it has, not refused meanwhile.
    MailFixture f;
    f.activate(1, 0, Behaviour::RefusesLogon);
    // Set after activate, which would otherwise replace the script and with it the delay.
    f.server.hosts[QStringLiteral("host1")].quitDelayMs = 3000;
    f.activate(2, 6);
    f.model().setText(Control::LogonTimeout, QStringLiteral("10"));
    f.tracker->execute(Command::CheckMail);
    f.scheduler.advance(10000);
    // At 10 s the limit has closed the visit, but the client is still busy closing, so host2 must
    // not be tried yet.
    QCOMPARE(f.fakes.pop->connectionState(), ConnectionState::Closing);
    QCOMPARE(f.calls().filter(QStringLiteral("connect")), QStringList{"connect host1"});
    f.scheduler.advance(3000);
    // At 13 s the connection is gone, and the waiting visit connects without a further command.
    QCOMPARE(f.calls().filter(QStringLiteral("connect")), (QStringList{"connect host1", "connect host2"}));
    QVERIFY(f.scheduler.advanceUntil([&] { return f.checkOver(); }, 60000));
    QCOMPARE(f.count(2), QStringLiteral("6"));
}

void TestMailCheck::lateGreetingKeepsTheNextVisitsConnect()
{
    // While the next mailbox waits for the closing connection, a greeting
    // notice of that connection still comes in: it is answered, and the
    // next mailbox is still visited once the connection has closed.
    MailFixture f;
    f.activate(1, 0, Behaviour::RefusesLogon);
    f.server.hosts[QStringLiteral("host1")].quitDelayMs = 3000;
    f.activate(2, 6);
    f.model().setText(Control::LogonTimeout, QStringLiteral("10"));
    f.tracker->execute(Command::CheckMail);
    // 10.5 s lies between the time limit at 10 s and the end of the closing at 13 s, the span in
    // which mailbox 2 is waiting.
    f.scheduler.advance(10500);
    QCOMPARE(f.fakes.pop->connectionState(), ConnectionState::Closing);
    // Sent by hand, because the scripted server would not greet again at this point. The signal
    // carries the state as an int.
    emit f.fakes.pop->protocolStateChanged(int(ProtocolState::Authorization));
    QCOMPARE(f.calls().filter(QStringLiteral("connect")), QStringList{"connect host1"});
    f.scheduler.advance(3000);
    // The clock is at 13.5 s. If the late notice had been taken for mailbox 2's greeting, the
    // waiting connect would have been lost and host2 missing here.
    QCOMPARE(f.calls().filter(QStringLiteral("connect")), (QStringList{"connect host1", "connect host2"}));
    QVERIFY(f.scheduler.advanceUntil([&] { return f.checkOver(); }, 60000));
    QCOMPARE(f.count(2), QStringLiteral("6"));
}

void TestMailCheck::leftoverTimeLimitAfterACheck()
{
    MailFixture f;
    f.activate(1, 1);
    // The visit takes about a second, so most of the 30 s limit is left when the check ends.
    f.model().setText(Control::LogonTimeout, QStringLiteral("30"));
    QVERIFY(f.checkAll());
    // The last visit's time limit still fires once, and only closes.
    QVERIFY(f.scheduler.timer("TimerPOPDisconnect").isActive());
    // The quits are counted before the timer fires, to tell its one extra quit from those of the
    // visit.
    const int quits = f.calls().count(QStringLiteral("quit"));
    f.scheduler.advance(30000);
    QVERIFY(!f.scheduler.timer("TimerPOPDisconnect").isActive());
    // The timer closes as it would during a visit and raises the flag, but with gMail at 0 it must
    // not go on to another mailbox.
    QVERIFY(f.tracker->mail().state().MailVisitClosed);
    QCOMPARE(f.tracker->mail().state().gMail, qint16(0));
    QCOMPARE(f.calls().count(QStringLiteral("quit")), quits + 1);
    QCOMPARE(f.server.connections, QStringList{"host1"});
    QCOMPARE(f.model().windowIcon(), Picture::IconOFFmail);
    // The next check clears the flag.
    QVERIFY(f.checkAll());
    QCOMPARE(f.server.connections, (QStringList{"host1", "host1"}));
}

void TestMailCheck::errorOutsideACheck()
{
    MailFixture f;
    f.settings().LOGMail = true;
    f.activate(1);
    // Posted while gMail is 0, as when a server drops a connection nobody is using. The error is
    // delivered by runPending and not inside this call.
    f.fakes.pop->postError(5, QStringLiteral("Connection closed by the server"));
    f.scheduler.runPending();
    QCOMPARE(f.panel(Control::StatusPanel3), QStringLiteral("Connection closed by the server"));
    // The log setting is on, so the absence of the line is due to no check being under way; the
    // panel shows the text regardless.
    QVERIFY(loggedEvents().filter(QStringLiteral("POP ERROR")).isEmpty());
}

void TestMailCheck::checkDuringACheckStartsAgain()
{
    MailFixture f;
    f.settings().LOGMail = true;
    f.activate(1, 3);
    f.activate(2, 1);
    f.tracker->execute(Command::CheckMail);
    // Waits until the logon has succeeded, so the second command falls in the middle of the first
    // visit.
    QVERIFY(f.scheduler.advanceUntil(
        [&] { return f.fakes.pop->protocolState() == ProtocolState::Transaction; }, 10000));
    f.tracker->execute(Command::CheckMail);
    // The second command first aborts the running check, with its own message and a quit, and then
    // starts over from the first mailbox.
    QCOMPARE(f.panel(Control::StatusPanel3), QStringLiteral("POP check aborted (user)"));
    QCOMPARE(f.calls().last(), QStringLiteral("quit"));
    QVERIFY(f.scheduler.advanceUntil([&] { return f.checkOver(); }, 60000));
    // host1 appears twice, once for the aborted visit and once for the new check. host2 appears
    // once, so the old check did not carry on beside the new one.
    QCOMPARE(f.server.connections, (QStringList{"host1", "host1", "host2"}));
    QCOMPARE(loggedEvents().count(QStringLiteral("CheckMail")), 2);
    QCOMPARE(f.count(1), QStringLiteral("3"));
    QCOMPARE(f.count(2), QStringLiteral("1"));
}

void TestMailCheck::abortDuringACheck()
{
    // Aborted while the first mailbox's logon is refused and its time
    // limit runs.
    MailFixture f;
    f.activate(1, 3, Behaviour::RefusesLogon);
    f.activate(2, 1);
    f.tracker->execute(Command::CheckMail);
    // Two seconds are within the time limit, so the refused visit is still waiting when it is
    // aborted.
    f.scheduler.advance(2000);
    QCOMPARE(f.fakes.pop->protocolState(), ProtocolState::Authorization);
    f.tracker->execute(Command::Abort);
    QCOMPARE(f.tracker->mail().state().gMail, qint16(0));
    QVERIFY(f.tracker->mail().state().MailVisitClosed);
    QCOMPARE(f.calls().last(), QStringLiteral("quit"));
    // An abort stops the time limit as well, unlike a check that ends normally, whose timer is
    // left to run out.
    QVERIFY(!f.scheduler.timer("TimerPOPDisconnect").isActive());
    QVERIFY(!f.scheduler.timer("TimerAnimation").isActive());
    // No message was counted, so the icon returns to the plain offline one.
    QCOMPARE(f.model().windowIcon(), Picture::IconOFF);
    // Long enough for a time limit or a poll tick that was left behind to show up as a visit to
    // mailbox 2.
    f.scheduler.advance(120000);
    QCOMPARE(f.server.connections, QStringList{"host1"});
    QVERIFY(f.fakes.pop->isIdle());
    QCOMPARE(f.count(1), QStringLiteral("0"));
    QCOMPARE(f.count(2), QStringLiteral("0"));
    // The window may close again.
    QVERIFY(f.tracker->requestClose());
}

void TestMailCheck::closeRefusedDuringACheck()
{
    MailFixture f;
    f.activate(1, 0, Behaviour::RefusesLogon);
    f.tracker->execute(Command::CheckMail);
    f.scheduler.advance(1000);
    // The refused logon keeps the visit open until its time limit, and during that time a request
    // to close is turned down.
    QVERIFY(!f.tracker->requestClose());
    QVERIFY(!f.exited);
    // The refused close touches nothing: the visit and the watched line go on.
    QVERIFY(!f.fakes.tcpSocket->calls.contains(QStringLiteral("close")));
    QVERIFY(!f.fakes.ntp->calls.contains(QStringLiteral("close")));
    QVERIFY(f.tracker->ConnectionUp());
    QCOMPARE(f.tracker->mail().state().gMail, qint16(1));
    // Once the visit has ended at its time limit the window may close.
    QVERIFY(f.scheduler.advanceUntil([&] { return f.checkOver(); }, 120000));
    QVERIFY(f.tracker->requestClose());
    QVERIFY(f.exited);
}

void TestMailCheck::noConnection()
{
    MailFixture f;
    f.activate(1, 3);
    // With an active mailbox this arms the countdown, which the last check needs to find running.
    f.tracker->mailCheckIntervalEdited();
    f.breakLine();
    f.tracker->execute(Command::CheckMail);
    // The check is turned down before the POP client is touched and before the animation starts.
    QCOMPARE(f.panel(Control::StatusPanel3), QStringLiteral("POP AutoSense"));
    QVERIFY(f.calls().isEmpty());
    QCOMPARE(f.tracker->mail().state().gMail, qint16(0));
    QVERIFY(!f.scheduler.timer("TimerAnimation").isActive());
    // The countdown goes on.
    QVERIFY(f.scheduler.timer("TimerMailCheck").isActive());
}

void TestMailCheck::connectionLostBetweenMailboxes()
{
    MailFixture f;
    f.activate(1, 3);
    f.activate(2, 1);
    f.activate(3, 1);
    f.model().setText(Control::LogonTimeout, QStringLiteral("30"));
    f.tracker->execute(Command::CheckMail);
    // Mailbox 1 has just been counted but its visit is not closed yet, so the break falls between
    // two mailboxes.
    QVERIFY(f.scheduler.advanceUntil([&] { return f.count(1) == QStringLiteral("3"); }, 10000));
    f.breakLine();
    // Ten seconds are far less than the 30 s time limit: the check gives up when it turns to
    // mailbox 2, and does not wait for the timer.
    QVERIFY(f.scheduler.advanceUntil([&] { return f.checkOver(); }, 10000));
    QCOMPARE(f.panel(Control::StatusPanel3), QStringLiteral("POP AutoSense"));
    // The address comes back before the first visit's time limit: the
    // rest of this check is still not visited.
    f.restoreLine();
    // The 60 s pass the end of the first visit's time limit, which fires with the line up again
    // and must not resume the check at mailbox 2.
    f.scheduler.advance(60000);
    QCOMPARE(f.server.connections, QStringList{"host1"});
    QCOMPARE(f.count(2), QStringLiteral("0"));
}

void TestMailCheck::noActiveMailbox()
{
    MailFixture f;
    QList<bool> animation;
    QObject::connect(&f.model(), &MainWindowModel::windowIconChanged, [&] { animation << true; });
    f.tracker->execute(Command::CheckMail);
    // The animation starts and stops at once.
    QCOMPARE(f.tracker->statusDisplay().state().gAnimationFrame, qint16(1));
    QVERIFY(!f.scheduler.timer("TimerAnimation").isActive());
    QCOMPARE(f.tracker->mail().state().gMail, qint16(0));
    QVERIFY(f.calls().isEmpty());
    QVERIFY(!f.model().isVisible(Control::NextPOPcheck));
    QVERIFY(!f.model().isVisible(Control::POPcheckline1));
    QVERIFY(!f.model().isVisible(Control::POPcheckline2));
    QVERIFY(!f.scheduler.timer("TimerMailCheck").isActive());
    // Ten minutes without a connection confirm that no countdown was armed behind the hidden
    // labels.
    f.scheduler.advance(600000);
    QVERIFY(f.calls().isEmpty());
}

void TestMailCheck::singleMailboxCheck()
{
    MailFixture f;
    f.settings().LOGMail = true;
    f.activate(1, 1);
    f.activate(2, 2);
    f.activate(3, 3);
    f.model().setText(Control::MailCheckInterval, QStringLiteral("5"));
    f.tracker->mailCheckIntervalEdited();
    f.scheduler.advance(90000);
    // One of the five minutes has been counted after 90 s, and the next tick is 30 s away.
    QCOMPARE(f.tracker->mail().state().gMinToNextMailCheck, qint16(4));

    // An inactive mailbox does nothing.
    f.tracker->iconDropped({IconKind::MailBox, 4}, {DropTarget::ButtonCheckMail, 0});
    // Gives a wrongly queued visit the chance to show before the empty call list is checked.
    f.scheduler.runPending();
    QVERIFY(f.calls().isEmpty());
    QVERIFY(loggedEvents().filter(QStringLiteral("CheckMail")).isEmpty());

    f.tracker->iconDropped({IconKind::MailBox, 2}, {DropTarget::ButtonCheckMail, 0});
    // The flag confines the check to the dropped mailbox; without it the visits would go on to
    // mailbox 3.
    QVERIFY(f.tracker->mail().state().gSingleMailCheck);
    QVERIFY(f.scheduler.timer("TimerAnimation").isActive());
    QVERIFY(f.scheduler.advanceUntil([&] { return f.checkOver(); }, 20000));
    QCOMPARE(f.server.connections, QStringList{"host2"});
    QCOMPARE(f.count(2), QStringLiteral("2"));
    QCOMPARE(f.count(1), QStringLiteral("0"));
    QVERIFY(!f.tracker->mail().state().gSingleMailCheck);
    QVERIFY(loggedEvents().contains(QStringLiteral("CheckMail (box #2)")));
    // contains() compares whole entries, so the line with the box number does not count. The plain
    // line belongs to a check of all mailboxes.
    QVERIFY(!loggedEvents().contains(QStringLiteral("CheckMail")));
    // The countdown was left as it was: the timed check follows at 5 min.
    QCOMPARE(f.tracker->mail().state().gMinToNextMailCheck, qint16(4));
    f.scheduler.advanceUntil([&] { return f.server.connections.size() > 1; }, 300000);
    // Five minutes after the edit of the interval, so neither the drop nor the 90 s before it
    // moved the timed check.
    QCOMPARE(f.scheduler.elapsed() / 1000, 300);
}

void TestMailCheck::summaryText_data()
{
    QTest::addColumn<QString>("active"); // slots
    // Counts are given for inactive slots too, so the rows can show that those are left out.
    QTest::addColumn<QString>("counts"); // per slot 1..5
    QTest::addColumn<QString>("expected");
    // An active slot shows its number, even 0, and an inactive one a backtick, so the position
    // tells the slot.
    QTest::newRow("1 and 2 active holding 3 and 0") << "1,2" << "3,0,0,0,0" << "Mail 3 0 ` ` `";
    QTest::newRow("1 and 3 active holding 2 and 5") << "1,3" << "2,0,5,0,0" << "Mail 2 ` 5 ` `";
    QTest::newRow("all active") << "1,2,3,4,5" << "1,2,3,4,5" << "Mail 1 2 3 4 5";
    // When the active slots add up to 0 the summary gives the time instead; the fixture's clock
    // makes it a fixed text.
    QTest::newRow("no mail") << "1,2" << "0,0,0,0,0" << "NO Mail at 3:07:45 PM";
    // The 7 messages belong to slot 2, which is inactive, so they count neither in the line nor in
    // the total.
    QTest::newRow("mail only in an inactive slot") << "1" << "0,7,0,0,0" << "NO Mail at 3:07:45 PM";
    QTest::newRow("nothing active") << "" << "0,0,0,0,0" << "NO Mail at 3:07:45 PM";
}

void TestMailCheck::summaryText()
{
    QFETCH(QString, active);
    QFETCH(QString, counts);
    QFETCH(QString, expected);
    MailFixture f;
    for (int n : intList(active))
        f.records.mailboxes[n].POPActive = true;
    const QList<int> perSlot = intList(counts);
    // Only the labels are filled, not MessageCount, so this fixes the labels as the source of both
    // the summary and the total.
    for (int n = 1; n <= SlotCount; ++n)
        f.model().setText(mailBoxCount(n), QString::number(perSlot[n - 1]));
    QCOMPARE(f.mail().MailSummaryText(), expected);
    int total = 0;
    for (int n : intList(active))
        total += perSlot[n - 1];
    QCOMPARE(f.mail().TotalMessageCount(), total);
}

void TestMailCheck::statusTipCarriesTheSummary()
{
    MailFixture f;
    f.activate(1, 2);
    f.activate(3, 0);
    // State and status text are set by hand, so the tip can be built without publishing.
    f.state().gKestrixstate = 1;
    f.model().setText(Control::Kestrixstatus, QStringLiteral("Online"));
    f.model().setText(Control::LocalHost, QStringLiteral("192.168.1.7"));
    f.tracker->statusDisplay().BuildStatusTip();
    // Built before the first check: both mailboxes are active but their counts are 0, so the tip
    // ends with the no-mail form.
    QCOMPARE(f.tracker->statusDisplay().state().gToolTipString, QStringLiteral("Kestrix Online [192.168.1.7] NO Mail at 3:07:45 PM"));
    QVERIFY(f.checkAll());
    // The tip does not follow the counts by itself here; it is built again after the check to take
    // them in.
    f.tracker->statusDisplay().BuildStatusTip();
    QCOMPARE(f.tracker->statusDisplay().state().gToolTipString, QStringLiteral("Kestrix Online [192.168.1.7] Mail 2 ` 0 ` `"));
}

void TestMailCheck::tooltipText_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("sound");
    QTest::addColumn<QString>("expected");
    // The tip is " - " if the texts all hold their defaults or are all empty; otherwise it is the
    // server with the login in brackets.
    QTest::newRow("defaults") << "YourPOPserver" << "YourLOGINid" << "" << "yougotmail.wav" << " - ";
    QTest::newRow("all empty") << "" << "" << "" << "" << " - ";
    QTest::newRow("set up") << "pop.example.org" << "alice" << "pw" << "ding.wav" << "pop.example.org [alice]";
    // The password makes the mailbox count as set up without being shown itself.
    QTest::newRow("defaults with a password")
        << "YourPOPserver" << "YourLOGINid" << "pw" << "yougotmail.wav" << "YourPOPserver [YourLOGINid]";
    // A sound alone is enough to leave the short form, so the empty server and login give just the
    // brackets.
    QTest::newRow("only a sound") << "" << "" << "" << "ding.wav" << " []";
}

void TestMailCheck::tooltipText()
{
    QFETCH(QString, server);
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QString, sound);
    QFETCH(QString, expected);
    MailFixture f;
    MailboxProfile &box = f.records.mailboxes[4];
    box.POPServer = server;
    box.POPLogin = login;
    box.POPPassword = password;
    box.POPNotifySound = sound;
    QCOMPARE(f.mail().mailBoxTipText(4), expected);
}

void TestMailCheck::pointerOverMailBoxRequestsTheTooltip()
{
    MailFixture f;
    f.activate(2);
    // As with the link icons, two reports at slightly different points come before the timer is
    // expected to run.
    f.tracker->pointerOverMailBox(2, QPoint(300, 80));
    f.tracker->pointerOverMailBox(2, QPoint(300, 82));
    QCOMPARE(f.tracker->statusDisplay().toolTip().text(), QStringLiteral("host2 [user2]"));
    QVERIFY(f.scheduler.timer("TimerShowToolTip").isActive());
    f.scheduler.advance(1000);
    QVERIFY(f.tracker->statusDisplay().toolTip().isVisible());
}

void TestMailCheck::dropCopiesTheMailbox()
{
    MailFixture f;
    MailboxProfile &one = f.activate(1, 4);
    one.POPNotify = true;
    QVERIFY(f.checkAll());
    // The label gets a number that differs from the source's 4, to tell a copied record from a
    // copied label.
    f.model().setText(mailBoxCount(3), QStringLiteral("9"));
    f.tracker->iconDropped({IconKind::MailBox, 1}, {DropTarget::MailBox, 3});
    const MailboxProfile &three = f.records.mailboxes[3];
    QVERIFY(three.POPActive);
    QCOMPARE(three.POPServer, QStringLiteral("host1"));
    QCOMPARE(three.POPPassword, QStringLiteral("secret1"));
    QVERIFY(three.POPNotify);
    // The record's count is copied while the label below still shows 9; the label catches up at
    // the next visit, not at the drop.
    QCOMPARE(three.MessageCount, qint32(4));
    QCOMPARE(f.model().control(mailBox(3)).picture, Picture::MailON);
    QVERIFY(f.model().isVisible(mailBoxCount(3)));
    QCOMPARE(f.count(3), QStringLiteral("9"));

    // A drop on itself changes nothing; an inactive source hides the count.
    f.tracker->iconDropped({IconKind::MailBox, 3}, {DropTarget::MailBox, 3});
    QCOMPARE(f.records.mailboxes[3].POPServer, QStringLiteral("host1"));
    // Mailbox 5 was never activated. Its copy turns slot 3 off, so the icon changes and the count
    // label is hidden again.
    f.tracker->iconDropped({IconKind::MailBox, 5}, {DropTarget::MailBox, 3});
    QVERIFY(!f.records.mailboxes[3].POPActive);
    QCOMPARE(f.model().control(mailBox(3)).picture, Picture::MailOFF);
    QVERIFY(!f.model().isVisible(mailBoxCount(3)));
}

// May stand before the last test's definition, since the class already declares it; the moc
// include has to stay in this source file, where the class is defined.
QTEST_GUILESS_MAIN(TestMailCheck)
void TestMailCheck::visitStepsAreTracedByName()
{
    traced.clear();
    // The steps are debug messages, so their category has to be switched on before the check runs.
    QLoggingCategory::setFilterRules(QStringLiteral("kestrix.mail.check.debug=true"));
    previousHandler = qInstallMessageHandler(keepMailTrace);
    // QCOMPARE and QVERIFY leave the method on failure, so the handler is put back by a scope
    // guard. The lambda captures nothing, because the old handler is kept at file scope.
    auto restore = qScopeGuard([] {
        qInstallMessageHandler(previousHandler);
        QLoggingCategory::setFilterRules(QString());
    });
    // Created after the guard and therefore destroyed before it, so messages from the tracker's
    // end still meet the handler installed above.
    MailFixture f;
    f.settings().LOGMail = true;
    f.activate(2, 1);
    QVERIFY(f.checkAll());
    // The request for all mailboxes is taken up and reset to None before the first visit step.
    // Mailbox 2 then passes through its steps in order, and the list ends with the logon.
    QCOMPARE(traced, (QStringList{"request None -> AllMailboxes", "request AllMailboxes -> None",
                                  "mailbox 2: None -> AwaitingIdle", "mailbox 2: AwaitingIdle -> Connecting",
                                  "mailbox 2: Connecting -> AwaitingGreeting",
                                  "mailbox 2: AwaitingGreeting -> LoggingOn"}));
    // None of it reaches the event log.
    const QByteArray log = f.readFile(EventLog::fileName());
    QVERIFY(log.contains("CheckMail"));
    // The arrow and a step name would give away trace lines in the event log; on failure the whole
    // log is printed.
    QVERIFY2(!log.contains("->") && !log.contains("AwaitingIdle"), log.constData());
}

#include "tst_mailcheck.moc"
