#include "fakes/FakePopServer.h"
#include "fakes/LoggedEvents.h"
#include "fakes/TrackerFixture.h"

#include "core/Scheduler.h"
#include "mail/MailCheck.h"
#include "mail/MailIdleWatch.h"

#include <QtTest>

namespace {

constexpr qint64 Minute = 60 * 1000;

// A started tracker on fakes, its address known, with mailbox 1 on an
// IMAP server, mailbox 2 on a POP3 one, mailbox 3 IMAP but inactive.
struct IdleFixture : TrackerFixture
{
    FakePopServer server{*fakes.pop, scheduler};

    IdleFixture()
    {
        tracker->StartTracker();
        holdAddressProbe();
        box(1, QStringLiteral("imaps://mail.example.org/INBOX"), true);
        box(2, QStringLiteral("pop.example.org"), true);
        box(3, QStringLiteral("imap://other.example.org"), false);
        // As the setup dialog's OK does.
        tracker->model.setText(Control::MailCheckInterval, QStringLiteral("5"));
        tracker->mail().ActivateTimerMailCheck();
        scheduler.runPending();
    }

    void box(int slot, const QString &host, bool active)
    {
        MailboxProfile &b = records.mailboxes[slot];
        b.POPActive = active;
        b.POPServer = host;
        b.POPLogin = QStringLiteral("user%1").arg(slot);
        b.POPPassword = QStringLiteral("secret%1").arg(slot);
        server.hosts.insert(host, FakePopServer::Mailbox{});
    }

    // The idle connections still alive, as "host user".
    QStringList open() const
    {
        QStringList names;
        for (const auto &c : fakes.idles) {
            if (c && !c->closeAsked)
                names << c->opened;
        }
        return names;
    }
    FakeMailIdleConnection *last() const { return fakes.idles.isEmpty() ? nullptr : fakes.idles.last().data(); }
    MailIdleWatch &watch() { return *tracker->mail().idleWatch(); }
};

} // namespace

// The idle connections of IMAP mailboxes in virtual time: which mailboxes
// get one, the renewal, the pauses before a new try, the line and the
// abort, and the visit that new mail starts.
class TestMailIdle : public QObject
{
    Q_OBJECT
private slots:
    void oneConnectionPerActiveImapMailbox();
    void waitRenewedEvery25Minutes();
    void endedConnectionRetriedAfterGrowingPauses_data();
    void endedConnectionRetriedAfterGrowingPauses();
    void serverWithoutIdleIsPolledOnly();
    void lineLostDropsConnectionsLineBackReopens();
    void abortDropsConnections();
    void newMailStartsVisitOfThatMailbox();
    void newMailDuringCheckWaitsForItsEnd();
    void idlingIsNoVisit();
};

void TestMailIdle::oneConnectionPerActiveImapMailbox()
{
    IdleFixture f;
    QCOMPARE(f.open(), QStringList{"imaps://mail.example.org/INBOX user1"});
    // Another server in the mailbox: the old connection goes, a new one comes.
    f.records.mailboxes[1].POPServer = QStringLiteral("imap://new.example.org");
    f.records.mailboxes[3].POPActive = true;
    f.tracker->mail().refreshIdle();
    f.scheduler.runPending();
    QCOMPARE(f.open(), (QStringList{"imap://new.example.org user1", "imap://other.example.org user3"}));
}

void TestMailIdle::waitRenewedEvery25Minutes()
{
    IdleFixture f;
    FakeMailIdleConnection *c = f.last();
    QVERIFY(c);
    c->postIdling();
    f.scheduler.runPending();
    f.scheduler.advance(25 * Minute - 1);
    QCOMPARE(c->renewals, 0);
    f.scheduler.advance(1);
    QCOMPARE(c->renewals, 1);
    // The renewal's wait begins the next 25 minutes; nothing in between.
    f.scheduler.advance(10 * Minute);
    c->postIdling();
    f.scheduler.runPending();
    f.scheduler.advance(25 * Minute - 1);
    QCOMPARE(c->renewals, 1);
    f.scheduler.advance(1);
    QCOMPARE(c->renewals, 2);
    QCOMPARE(f.fakes.idles.size(), 1);
}

void TestMailIdle::endedConnectionRetriedAfterGrowingPauses_data()
{
    QTest::addColumn<QList<qint64>>("pauses"); // before each new try, in ms
    QTest::newRow("doubling from 10 s") << QList<qint64>{10000, 20000, 40000, 80000, 160000};
}

void TestMailIdle::endedConnectionRetriedAfterGrowingPauses()
{
    QFETCH(QList<qint64>, pauses);
    IdleFixture f;
    for (const qint64 pause : pauses) {
        const qsizetype made = f.fakes.idles.size();
        f.last()->postEnded(true, QStringLiteral("Server ended the session: * BYE"));
        f.scheduler.runPending();
        f.scheduler.advance(pause - 1);
        QCOMPARE(f.fakes.idles.size(), made);
        f.scheduler.advance(1);
        QCOMPARE(f.fakes.idles.size(), made + 1);
        QCOMPARE(f.last()->opened, QStringLiteral("imaps://mail.example.org/INBOX user1"));
    }
    // Never more than 15 minutes between tries.
    for (int i = 0; i < 6; ++i) {
        f.last()->postEnded(true, QStringLiteral("cut"));
        f.scheduler.runPending();
        f.scheduler.advance(MailIdleWatch::LongestRetryMs);
    }
    QCOMPARE(f.fakes.idles.size(), pauses.size() + 7);
    // A connection that holds through a renewal starts the pauses afresh.
    f.last()->postIdling();
    f.scheduler.runPending();
    f.scheduler.advance(MailIdleWatch::RenewMs);
    f.last()->postIdling();
    f.last()->postEnded(true, QStringLiteral("cut"));
    f.scheduler.runPending();
    const qsizetype made = f.fakes.idles.size();
    f.scheduler.advance(pauses.first());
    QCOMPARE(f.fakes.idles.size(), made + 1);
}

void TestMailIdle::serverWithoutIdleIsPolledOnly()
{
    IdleFixture f;
    f.last()->postEnded(false, QStringLiteral("Server offers no IDLE"));
    f.scheduler.runPending();
    f.scheduler.advance(60 * Minute);
    QCOMPARE(f.fakes.idles.size(), 1);
    // The countdown's checks still visit the mailbox.
    QVERIFY(f.fakes.pop->calls.contains(QStringLiteral("connect imaps://mail.example.org/INBOX")));
}

void TestMailIdle::lineLostDropsConnectionsLineBackReopens()
{
    IdleFixture f;
    QCOMPARE(f.open().size(), 1);
    f.breakLine();
    f.scheduler.runPending();
    QVERIFY(f.open().isEmpty());
    // No try while the line is down, however long.
    f.scheduler.advance(30 * Minute);
    QCOMPARE(f.fakes.idles.size(), 1);
    f.restoreLine();
    f.scheduler.runPending();
    QCOMPARE(f.open(), QStringList{"imaps://mail.example.org/INBOX user1"});
}

void TestMailIdle::abortDropsConnections()
{
    IdleFixture f;
    QVERIFY(f.last());
    f.tracker->execute(Command::Abort);
    f.scheduler.runPending();
    QVERIFY(f.open().isEmpty());
    // The closed connection is gone once it has let go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(f.fakes.idles.first().data(), nullptr);
}

void TestMailIdle::newMailStartsVisitOfThatMailbox()
{
    IdleFixture f;
    f.fakes.pop->calls.clear();
    f.last()->postMailArrived();
    f.scheduler.runPending();
    QVERIFY(f.scheduler.advanceUntil([&] { return !f.fakes.pop->calls.isEmpty(); }, 2000));
    QCOMPARE(f.fakes.pop->calls.first(), QStringLiteral("connect imaps://mail.example.org/INBOX"));
    QVERIFY(f.scheduler.advanceUntil([&] { return f.tracker->mail().state().gMail == 0 && f.fakes.pop->isIdle(); },
                                     Minute));
    // That mailbox alone.
    QCOMPARE(f.fakes.pop->calls.filter(QStringLiteral("connect")).size(), 1);
}

void TestMailIdle::newMailDuringCheckWaitsForItsEnd()
{
    IdleFixture f;
    f.fakes.pop->calls.clear();
    f.tracker->execute(Command::CheckMail);
    f.scheduler.runPending();
    QCOMPARE(f.tracker->mail().state().gMail, qint16(1));
    f.last()->postMailArrived();
    f.scheduler.runPending();
    QVERIFY(f.scheduler.advanceUntil([&] { return f.tracker->mail().state().gMail == 2; }, Minute));
    QVERIFY(f.scheduler.advanceUntil(
        [&] { return f.fakes.pop->calls.filter(QStringLiteral("connect")).size() == 3; }, Minute));
    QCOMPARE(f.fakes.pop->calls.filter(QStringLiteral("connect")),
             (QStringList{"connect imaps://mail.example.org/INBOX", "connect pop.example.org",
                          "connect imaps://mail.example.org/INBOX"}));
    QVERIFY(loggedEvents().filter(QStringLiteral("aborted")).isEmpty());
    QCOMPARE(f.tracker->model.text(Control::StatusPanel3).contains(QStringLiteral("aborted")), false);
}

void TestMailIdle::idlingIsNoVisit()
{
    IdleFixture f;
    f.last()->postIdling();
    f.scheduler.runPending();
    // Only a visit holds up the close of the window.
    QCOMPARE(f.tracker->mail().state().gMail, qint16(0));
    QVERIFY(f.fakes.pop->isIdle());
    QCOMPARE(f.open().size(), 1);
}

QTEST_GUILESS_MAIN(TestMailIdle)
#include "tst_mailidle.moc"
