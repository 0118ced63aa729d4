#include "PeerInfo.h"
#include "../fakes/LoggedEvents.h"

#include "app/NetworkComponents.h"
#include "core/Clock.h"
#include "fakes/WatchedQtScheduler.h"
#include "core/SoundPlayer.h"
#include "tracker/Tracker.h"
#include "feedback/EventLog.h"
#include "mail/MailCheck.h"

#include <QJsonObject>
#include <QtTest>

namespace {
class RecordingSoundPlayer final : public SoundPlayer
{
public:
    void play(const QString &wavPath) override { played << wavPath; }
    QStringList played;
};
} // namespace

// Mail checks in real time through the real POP3 client to a real dovecot
// holding a mailbox with three messages and an empty one.
class TestMailEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void checkShowsBothCounts();
    void refusedVisitMovesOnAtTheTimeLimit_data();
    void refusedVisitMovesOnAtTheTimeLimit();
    void stateLinesOncePerChange();

private:
    void setMailbox(int slot, const QString &user, const QString &password);
    bool checkOver() const;

    PeerInfo m_peer;
    QTemporaryDir m_dir;
    std::unique_ptr<WatchedQtScheduler> m_scheduler;
    std::unique_ptr<SystemClock> m_clock;
    RecordingSoundPlayer m_sound;
    TrackerRecords m_records;
    std::unique_ptr<Tracker> m_tracker;
    // The tracker's component, kept for a look at it.
    PopClient *m_pop = nullptr;
};

void TestMailEndToEnd::initTestCase()
{
    m_peer = PeerInfo::load(QStringLiteral("dovecot"));
    QVERIFY2(m_peer.isValid(), qPrintable(m_peer.error));
    const QJsonObject mailboxes = m_peer.values.value(QStringLiteral("mailboxes")).toObject();
    QCOMPARE(mailboxes.value(QStringLiteral("tester")).toInt(), 3);
    QCOMPARE(mailboxes.value(QStringLiteral("empty")).toInt(), 0);
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void TestMailEndToEnd::init()
{
    QFile::remove(EventLog::fileName());
    m_scheduler = std::make_unique<WatchedQtScheduler>();
    m_clock = std::make_unique<SystemClock>();
    m_sound.played.clear();
    m_records = TrackerRecords();
    Components components = makeNetworkComponents();
    m_pop = components.pop.get();
    m_tracker = std::make_unique<Tracker>(*m_scheduler, *m_clock, m_records, std::move(components), Tracker::Options{});
    m_tracker->setSoundPlayer(&m_sound);
    m_tracker->StartTracker();
    m_scheduler->timer("TimerReconnect").stop(); // the address counts as known; no probe interferes
    m_records.settings.LOGMail = true;
    m_tracker->model.setText(Control::LogonTimeout, QStringLiteral("10"));
}

void TestMailEndToEnd::cleanup()
{
    m_tracker.reset();
}

void TestMailEndToEnd::setMailbox(int slot, const QString &user, const QString &password)
{
    MailboxProfile &box = m_records.mailboxes[slot];
    box.POPActive = true;
    box.POPServer = m_peer.hostPort();
    box.POPLogin = user;
    box.POPPassword = password;
    box.POPNotify = true;
    box.POPNotifySound = QStringLiteral("box%1.wav").arg(slot);
    m_tracker->model.setVisible(mailBoxCount(slot), true);
}

bool TestMailEndToEnd::checkOver() const
{
    return m_tracker->mail().state().gMail == 0 && m_pop->isIdle();
}

void TestMailEndToEnd::checkShowsBothCounts()
{
    setMailbox(1, QStringLiteral("tester"), m_peer.text("password"));
    setMailbox(2, QStringLiteral("empty"), m_peer.text("password"));
    m_tracker->execute(Command::CheckMail);
    QTRY_VERIFY_WITH_TIMEOUT(checkOver(), 30000);
    // The last notices of the second visit follow the idle state.
    QTRY_COMPARE(loggedEvents().filter(QRegularExpression(QStringLiteral("^POP Base \\|"))).size(), 2);

    QCOMPARE(m_tracker->model.text(mailBoxCount(1)), QStringLiteral("3"));
    QCOMPARE(m_tracker->model.text(mailBoxCount(2)), QStringLiteral("0"));
    QCOMPARE(m_tracker->mail().TotalMessageCount(), 3);
    QCOMPARE(m_tracker->model.windowIcon(), Picture::IconOFFmail);
    QCOMPARE(m_sound.played, QStringList{QDir(m_dir.path()).filePath(QStringLiteral("box1.wav"))});

    const QStringList lines = loggedEvents();
    QVERIFY2(lines.value(0) == QStringLiteral("CheckMail"), qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY2(lines.filter(QStringLiteral("POP ERROR")).isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    const QStringList authorization = lines.filter(QRegularExpression(QStringLiteral("^POP Authorization \\| \\+OK")));
    QCOMPARE(authorization.size(), 2);
    QCOMPARE(lines.filter(QStringLiteral("POP Transaction | +OK Logged in.")).size(), 2);
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^(NO )?Mail "))), QStringList{"Mail 3 0 ` ` `"});
    // The summary follows the first logon and comes before the second.
    const qsizetype summary = lines.indexOf(QStringLiteral("Mail 3 0 ` ` `"));
    QVERIFY(summary > lines.indexOf(QStringLiteral("POP Transaction | +OK Logged in.")));
    QVERIFY(summary < lines.lastIndexOf(authorization.last()));

    // The same counts again: nothing new, no sound, no summary.
    m_tracker->execute(Command::CheckMail);
    QTRY_VERIFY_WITH_TIMEOUT(checkOver(), 30000);
    QTRY_COMPARE(loggedEvents().filter(QRegularExpression(QStringLiteral("^POP Base \\|"))).size(), 4);
    QCOMPARE(m_sound.played.size(), 1);
    QCOMPARE(loggedEvents().filter(QRegularExpression(QStringLiteral("^(NO )?Mail "))).size(), 1);
}

void TestMailEndToEnd::refusedVisitMovesOnAtTheTimeLimit_data()
{
    QTest::addColumn<QString>("server"); // empty: the peer
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("reason"); // the start of it
    QTest::newRow("wrong password") << QString() << ComponentError::ServerRefused << "-ERR";
    // Refused before anything is sent: the reason is still said.
    QTest::newRow("host field refused") << QStringLiteral("[::1]junk") << ComponentError::InvalidArgument
                                        << "Invalid port in host";
}

void TestMailEndToEnd::refusedVisitMovesOnAtTheTimeLimit()
{
    QFETCH(QString, server);
    QFETCH(int, number);
    QFETCH(QString, reason);
    setMailbox(1, QStringLiteral("tester"), QStringLiteral("wrong password"));
    if (!server.isEmpty())
        m_records.mailboxes[1].POPServer = server;
    setMailbox(3, QStringLiteral("empty"), m_peer.text("password"));
    QElapsedTimer elapsed;
    elapsed.start();
    m_tracker->execute(Command::CheckMail);
    const QString error =
        QStringLiteral("POP ERROR[%1]%2:%3").arg(server.isEmpty() ? m_peer.hostPort() : server).arg(number).arg(reason);
    QTRY_VERIFY_WITH_TIMEOUT(!loggedEvents().filter(error).isEmpty(), 10000);
    QVERIFY(m_tracker->model.text(Control::StatusPanel3).startsWith(reason));
    QCOMPARE(m_tracker->mail().state().gMail, qint16(1));
    QTRY_VERIFY_WITH_TIMEOUT(checkOver(), 30000);
    QVERIFY2(elapsed.elapsed() >= 10000, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(m_tracker->model.text(mailBoxCount(1)), QStringLiteral("0"));
    QCOMPARE(m_tracker->model.text(mailBoxCount(3)), QStringLiteral("0"));
    QCOMPARE(loggedEvents().filter(QStringLiteral("POP Transaction | +OK Logged in.")).size(), 1);
    QVERIFY(m_sound.played.isEmpty());
    // The password never reaches the log.
    QVERIFY(loggedEvents().filter(QStringLiteral("wrong password")).isEmpty());
}

void TestMailEndToEnd::stateLinesOncePerChange()
{
    setMailbox(1, QStringLiteral("tester"), m_peer.text("password"));
    setMailbox(2, QStringLiteral("empty"), m_peer.text("password"));
    m_tracker->execute(Command::CheckMail);
    QTRY_VERIFY_WITH_TIMEOUT(checkOver(), 30000);
    QTRY_COMPARE(loggedEvents().filter(QRegularExpression(QStringLiteral("^POP Base \\|"))).size(), 2);

    // Each change of state is logged once, with the state it changed to;
    // each visit starts without the reply text of the one before.
    const QStringList lines = loggedEvents().filter(QRegularExpression(QStringLiteral("^POP (?!ERROR)")));
    const QStringList visit = {"Resolving host", "Connecting", "Connected", "Authorization",
                               "Transaction", "Disconnecting", "Disconnected", "Base"};
    QStringList states;
    for (const QString &line : lines)
        states << line.mid(4).section(QStringLiteral(" | "), 0, 0);
    QCOMPARE(states, visit + visit);
    QCOMPARE(lines.at(0), QStringLiteral("POP Resolving host | "));
    QCOMPARE(lines.at(1), QStringLiteral("POP Connecting | "));
    QCOMPARE(lines.at(8), QStringLiteral("POP Resolving host | "));
    QCOMPARE(lines.at(9), QStringLiteral("POP Connecting | "));
}

QTEST_GUILESS_MAIN(TestMailEndToEnd)
#include "tst_mail_e2e.moc"
