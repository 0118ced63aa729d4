// Kestrix's mail check on an IMAP mailbox end to end: the tracker, the
// real clients, dovecot for IMAP (with IDLE) and for POP3 beside it.

#include "MaildirDelivery.h"
#include "PeerInfo.h"
#include "../fakes/LoggedEvents.h"

#include "app/NetworkComponents.h"
#include "core/Clock.h"
#include "core/SoundPlayer.h"
#include "core/StateFile.h"
#include "fakes/WatchedQtScheduler.h"
#include "feedback/EventLog.h"
#include "mail/MailCheck.h"
#include "mail/MailIdleWatch.h"
#include "tracker/Tracker.h"

#include <QtTest>

#include <sys/stat.h>

namespace {
class RecordingSoundPlayer final : public SoundPlayer
{
public:
    void play(const QString &wavPath) override { played << QFileInfo(wavPath).fileName(); }
    QStringList played;
};
} // namespace

class TestImapEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void mailWhileIdlingShownRestartAnnouncesNothing();

private:
    void startTracker();
    bool checkOver() const { return m_tracker->mail().state().gMail == 0 && m_pop->isIdle(); }
    void runCheck();

    PeerInfo m_imap;
    PeerInfo m_pop3;
    QTemporaryDir m_dir;
    std::unique_ptr<WatchedQtScheduler> m_scheduler;
    std::unique_ptr<SystemClock> m_clock;
    RecordingSoundPlayer m_sound;
    TrackerRecords m_records;
    std::unique_ptr<Tracker> m_tracker;
    PopClient *m_pop = nullptr;
    QStringList m_notices;
};

void TestImapEndToEnd::initTestCase()
{
    m_imap = PeerInfo::load(QStringLiteral("dovecot-imap"));
    m_pop3 = PeerInfo::load(QStringLiteral("dovecot"));
    QVERIFY2(m_imap.isValid(), qPrintable(m_imap.error));
    QVERIFY2(m_pop3.isValid(), qPrintable(m_pop3.error));
    QVERIFY(QDir::setCurrent(m_dir.path()));
    QFile::remove(EventLog::fileName());
}

void TestImapEndToEnd::cleanup()
{
    m_tracker.reset();
}

void TestImapEndToEnd::startTracker()
{
    m_tracker.reset();
    m_scheduler = std::make_unique<WatchedQtScheduler>();
    m_clock = std::make_unique<SystemClock>();
    m_records = TrackerRecords();
    Components components = makeNetworkComponents();
    m_pop = components.pop.get();
    m_tracker = std::make_unique<Tracker>(*m_scheduler, *m_clock, m_records, std::move(components), Tracker::Options{});
    m_tracker->setSoundPlayer(&m_sound);
    connect(m_tracker.get(), &Tracker::desktopNotice, this,
            [this](const QString &summary, const QString &body) { m_notices << summary + QStringLiteral(": ") + body; });
    m_tracker->StartTracker();
    m_scheduler->timer("TimerReconnect").stop(); // the address counts as known; no probe interferes
    m_records.state.ConfigDirectory = m_dir.path();
    m_records.settings.LOGMail = true;
    m_records.settings.DesktopNotify = true;
    m_tracker->model.setText(Control::LogonTimeout, QStringLiteral("10"));
    const QList<std::pair<QString, QString>> boxes = {
        {QStringLiteral("imap://") + m_imap.hostPort() + QStringLiteral("/INBOX"), QStringLiteral("watcher")},
        {m_pop3.hostPort(), QStringLiteral("tester")},
    };
    for (int slot = 1; slot <= 2; ++slot) {
        MailboxProfile &box = m_records.mailboxes[slot];
        box.POPActive = true;
        box.POPServer = boxes[slot - 1].first;
        box.POPLogin = boxes[slot - 1].second;
        box.POPPassword = m_imap.text("password");
        box.POPNotify = true;
        box.POPNotifySound = QStringLiteral("box%1.wav").arg(slot);
        m_tracker->model.setVisible(mailBoxCount(slot), true);
    }
    // As the setup dialog's OK does: the countdown, and the idle connections.
    m_tracker->model.setText(Control::MailCheckInterval, QStringLiteral("5"));
    m_tracker->mail().ActivateTimerMailCheck();
}

void TestImapEndToEnd::runCheck()
{
    // The idle connection's SELECT moves new mail to cur/ in the maildir;
    // a STATUS read while it does may miss the message (dovecot's own
    // race between sessions). The check starts once the wait has begun.
    QTRY_VERIFY_WITH_TIMEOUT(m_tracker->mail().idleWatch()->renewTimer(1).isActive(), 10000);
    m_tracker->execute(Command::CheckMail);
    QTRY_VERIFY_WITH_TIMEOUT(checkOver(), 30000);
}

void TestImapEndToEnd::mailWhileIdlingShownRestartAnnouncesNothing()
{
    const QString home = m_imap.text("home");
    QVERIFY(deliverToMaildir(home, QStringLiteral("watcher"), testMessage("old@example.org", "old news")));
    startTracker();
    // The first look announces nothing already in the folder; the POP3
    // mailbox beside it counts as it always has.
    runCheck();
    QVERIFY2(m_tracker->model.text(mailBoxCount(1)) == QStringLiteral("1"), qPrintable(loggedEvents().join(QLatin1Char('\n'))));
    QCOMPARE(m_tracker->model.text(mailBoxCount(2)), QStringLiteral("3"));
    QCOMPARE(m_sound.played, QStringList{"box2.wav"});
    QCOMPARE(loggedEvents().filter(QRegularExpression(QStringLiteral("^(NO )?Mail "))), QStringList{"Mail 1 3 ` ` `"});
    QCOMPARE(loggedEvents().filter(QStringLiteral("IMAP WARNING[")).size(), 1);

    // Mail delivered while the idle connection waits is shown without a
    // timed check: the icon's count, the sound, the notice, the log.
    MailIdleWatch *watch = m_tracker->mail().idleWatch();
    QVERIFY(watch);
    QVERIFY(watch->renewTimer(1).isActive());
    m_sound.played.clear();
    m_notices.clear();
    // Who wrote, decoded and made safe to show: the bidi override is gone.
    QVERIFY(deliverToMaildir(home, QStringLiteral("watcher"),
                             testMessage("=?ISO-8859-1?Q?J=FCrgen?= <new@example.org>",
                                         "=?UTF-8?B?R3LDvMOfZSDigK5ldmls?=")));
    QTRY_VERIFY_WITH_TIMEOUT(!m_sound.played.isEmpty(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(checkOver(), 10000);
    QCOMPARE(m_sound.played, QStringList{"box1.wav"});
    QCOMPARE(m_tracker->model.text(mailBoxCount(1)), QStringLiteral("2"));
    QCOMPARE(m_notices, QStringList{QStringLiteral("Kestrix: new mail: mailbox 1 (%1): 2 messages\n"
                                                   "J\u00fcrgen <new@example.org>: Gr\u00fc\u00dfe evil")
                                        .arg(m_records.mailboxes[1].POPServer)});
    // Who wrote is for the notification alone.
    QVERIFY(loggedEvents().filter(QStringLiteral("new@example.org")).isEmpty());
    QVERIFY(loggedEvents().contains(QStringLiteral("Mail 2 3 ` ` `")));

    // The mark is in the private state file, not in Kestrix.INI.
    const QString state = m_dir.filePath(StateFile::FileName);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(state).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0600);

    // A restart: the POP3 mailbox is news again as it always was; the IMAP
    // one announces nothing it announced before.
    m_sound.played.clear();
    m_notices.clear();
    startTracker();
    runCheck();
    QCOMPARE(m_tracker->model.text(mailBoxCount(1)), QStringLiteral("2"));
    QCOMPARE(m_sound.played, QStringList{"box2.wav"});
    QCOMPARE(m_notices.filter(QStringLiteral("mailbox 1")), QStringList{});
    // The password never reaches the log.
    QVERIFY(loggedEvents().filter(m_imap.text("password")).isEmpty());
}

QTEST_GUILESS_MAIN(TestImapEndToEnd)
#include "tst_imap_e2e.moc"
