#include "fakes/TrackerFixture.h"

#include "core/LinkStatus.h"
#include "core/Scheduler.h"
#include "feedback/EventLog.h"
#include "publish/PublishRun.h"

#include <QLoggingCategory>
#include <QtTest>

using Server = FakeFtpClient::Server;

// Publishing runs over the links, on a scripted FTP component in virtual
// time.
class TestPublishRun : public QObject
{
    Q_OBJECT
private slots:
    void onlineRunVisitsActiveLinksInOrder();
    void logOnWaitsForTheKeyring_data();
    void logOnWaitsForTheKeyring();
    void offlineRunPublishesTheOfflinePage();
    void silentServerIsRetriedThenFails();
    void successfulRetryStillEndsInError();
    void refusedLogonTakesTheErrorPath();
    void connectRefusedAtOnce();
    void connectionEndsBeforeTheGreeting_data();
    void connectionEndsBeforeTheGreeting();
    void stepTimeout_data();
    void stepTimeout();
    void abortDuringUpload();
    void onlineDuringRunStartsAgain();
    void onlineWithoutConnection();
    void singleLinkRun();
    void logLines();
    void trayAfterErrorFreeOnlineRun();
    void exitWaitsForTheOfflineRun();
    void exitIsBoundedAcrossRetriesAndLinks_data();
    void exitIsBoundedAcrossRetriesAndLinks();
    void secondTerminateSkipsTheOfflineRun();
    void uploadPollFollowsTheRunNotTheLinkStatus();
    void transitionsAreTracedByName();
    void traceIsOffByDefault();
};

namespace {

bool runOver(TrackerFixture &f)
{
    return f.tracker->publish().state().gLink == 0;
}

// Collects what the run's trace category says while it lives.
struct TraceCapture
{
    static inline QStringList lines;
    static inline QtMessageHandler previous = nullptr;

    explicit TraceCapture(const char *rules)
    {
        lines.clear();
        QLoggingCategory::setFilterRules(QString::fromLatin1(rules));
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (context.category && qstrcmp(context.category, "kestrix.publish.run") == 0)
                lines << text;
            else if (previous)
                previous(type, context, text);
        });
    }
    ~TraceCapture()
    {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    }
};

} // namespace

void TestPublishRun::onlineRunVisitsActiveLinksInOrder()
{
    TrackerFixture f;
    f.activateLinks({2, 4});
    f.fakes.ftp->servers = {Server::Answers};
    QStringList panel3;
    QObject::connect(&f.tracker->model, &MainWindowModel::controlChanged, [&](Control c) {
        if (c == Control::StatusPanel3)
            panel3 << f.tracker->model.text(c);
    });
    f.tracker->execute(Command::Online);
    QCOMPARE(f.tracker->publish().state().gLink, qint16(2));
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 60000));
    QCOMPARE(f.fakes.ftp->calls,
             (QStringList{"connect host2", "authenticate user2", "put page2.htm index2.htm", "quit",
                          "connect host4", "authenticate user4", "put page4.htm index4.htm", "quit"}));
    QCOMPARE(f.fakes.ftp->uploads.size(), 2);
    QVERIFY(f.fakes.ftp->uploads[0].second.startsWith("IP 192.0.2.7 at Sunday, December 20, 2026 / "));
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("Online"));
    QCOMPARE(f.records.state.gOldKestrixstate, qint16(1));
    QCOMPARE(f.tracker->model.control(linkBox(2)).picture, Picture::IconON);
    QCOMPARE(f.tracker->model.control(linkBox(4)).picture, Picture::IconON);
    for (int n : {1, 3, 5})
        QCOMPARE(f.tracker->model.control(linkBox(n)).picture, Picture::IconDISABLED);
    QCOMPARE(f.tracker->model.windowIcon(), Picture::IconON);
    QVERIFY(!f.scheduler.timer("TimerFatal").isActive());
    QVERIFY(!f.scheduler.timer("UploadTimer").isActive());
    QVERIFY(!f.tracker->model.isVisible(Control::ProgressBarUpload));
    QCOMPARE(panel3.filter(QStringLiteral("File Uploaded")),
             (QStringList{"Online File Uploaded", "Online File Uploaded"}));
}

void TestPublishRun::logOnWaitsForTheKeyring_data()
{
    QTest::addColumn<bool>("answered"); // the keyring answers within the link's time
    QTest::newRow("the password comes") << true;
    QTest::newRow("it does not come in time") << false;
}

void TestPublishRun::logOnWaitsForTheKeyring()
{
    QFETCH(bool, answered);
    TrackerFixture f;
    f.passwordKeeper->isThere = true;
    f.passwordKeeper->kept[QStringLiteral("link2")] = QStringLiteral("from-the-keyring");
    f.writeIni("[Kestrix]\r\nPasswordStore2=keyring;\r\n");
    f.activateLinks({2});
    QCOMPARE(f.passwordKeeper->looked, QStringList{QStringLiteral("link2")});
    f.fakes.ftp->servers = {Server::Answers};
    f.tracker->execute(Command::Online);
    // Connected and greeted, the log-on waits for the password.
    QVERIFY(f.scheduler.advanceUntil([&] { return f.fakes.ftp->connectionState() == ConnectionState::Connected; },
                                     60000));
    f.scheduler.advance(5000);
    QCOMPARE(f.fakes.ftp->calls, QStringList{QStringLiteral("connect host2")});
    if (answered) {
        f.passwordKeeper->answerLookup(QStringLiteral("link2"));
        QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 60000));
        QCOMPARE(f.fakes.ftp->calls,
                 (QStringList{"connect host2", "authenticate user2", "put page2.htm index2.htm", "quit"}));
        QCOMPARE(f.fakes.ftp->passwords, QStringList{QStringLiteral("from-the-keyring")});
        QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("Online"));
    } else {
        // The link's own time limit ends the wait.
        QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 120000));
        QCOMPARE(f.fakes.ftp->calls.filter(QStringLiteral("authenticate")), QStringList());
        QVERIFY(f.tracker->model.text(Control::Kestrixstatus) != QStringLiteral("Online"));
    }
}

void TestPublishRun::offlineRunPublishesTheOfflinePage()
{
    TrackerFixture f;
    f.activateLinks({1});
    f.fakes.ftp->servers = {Server::Answers};
    f.tracker->execute(Command::Offline);
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 60000));
    QCOMPARE(f.fakes.ftp->uploads.size(), 1);
    QVERIFY(f.fakes.ftp->uploads[0].second.startsWith("IP NOT.ON.LINE.NOW at Sunday"));
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("Offline"));
    QCOMPARE(f.tracker->model.control(linkBox(1)).picture, Picture::IconOFF);
}

void TestPublishRun::silentServerIsRetriedThenFails()
{
    TrackerFixture f;
    f.activateLinks({1});
    f.records.links[1].RetryImmediate = true;
    f.records.links[1].RetryCount = 2;
    f.tracker->model.setText(Control::LogonTimeout, QStringLiteral("10"));
    f.fakes.ftp->servers = {Server::Silent};
    QList<qint64> connectsAt;
    QObject::connect(&f.tracker->model, &MainWindowModel::controlChanged, [&](Control c) {
        if (c == Control::Kestrixstatus && f.tracker->model.text(c) == QStringLiteral("going Online..."))
            connectsAt << f.scheduler.elapsed();
    });
    f.tracker->execute(Command::Online);
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 120000));
    QCOMPARE(f.fakes.ftp->calls.filter(QStringLiteral("connect")).size(), 3);
    QCOMPARE(connectsAt, (QList<qint64>{0, 10000, 20000}));
    QCOMPARE(f.scheduler.elapsed(), 30000);
    QCOMPARE(f.tracker->model.control(linkBox(1)).picture, Picture::IconERROR);
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("FTP error"));
    QCOMPARE(f.records.state.gOldKestrixstate, qint16(14));
    QVERIFY(f.records.state.gDisconnected);
}

void TestPublishRun::successfulRetryStillEndsInError()
{
    TrackerFixture f;
    f.activateLinks({3});
    f.records.links[3].RetryImmediate = true;
    f.records.links[3].RetryCount = 1;
    f.fakes.ftp->servers = {Server::Silent, Server::Answers};
    f.tracker->execute(Command::Online);
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 120000));
    QCOMPARE(f.fakes.ftp->uploads.size(), 1);
    QCOMPARE(f.tracker->model.control(linkBox(3)).picture, Picture::IconON);
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("FTP error"));
}

void TestPublishRun::refusedLogonTakesTheErrorPath()
{
    TrackerFixture f;
    f.activateLinks({1, 2});
    f.fakes.ftp->servers = {Server::RefusesLogon, Server::Answers};
    f.tracker->execute(Command::Online);
    f.scheduler.runPending();
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("FTP error"));
    QCOMPARE(f.tracker->model.text(Control::StatusPanel3), QStringLiteral("530 Login incorrect."));
    QCOMPARE(f.tracker->model.control(linkBox(1)).picture, Picture::IconERROR);
    QCOMPARE(f.tracker->model.windowIcon(), Picture::IconERROR);
    // The fatal timer ends the attempt and the run goes on with link 2.
    QCOMPARE(f.tracker->publish().state().gLink, qint16(1));
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 120000));
    QCOMPARE(f.scheduler.elapsed() >= 60000, true);
    QCOMPARE(f.fakes.ftp->uploads.size(), 1);
    QCOMPARE(f.fakes.ftp->uploads[0].first, QStringLiteral("index2.htm"));
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("FTP error"));
}

void TestPublishRun::connectRefusedAtOnce()
{
    TrackerFixture f;
    f.activateLinks({1});
    f.fakes.ftp->connectResult = CallResult::failure(ComponentError::HostNotFound, QStringLiteral("Host not found"));
    f.tracker->execute(Command::Online);
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("FTP error"));
    QVERIFY(f.scheduler.timer("TimerFatal").isActive());
    QVERIFY(!f.tracker->publish().RunStarting());
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 120000));
    QCOMPARE(f.scheduler.elapsed(), 60000);
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("FTP error"));
}

void TestPublishRun::connectionEndsBeforeTheGreeting_data()
{
    QTest::addColumn<bool>("withError");
    QTest::newRow("with its error notice") << true;
    QTest::newRow("without a word") << false;
}

void TestPublishRun::connectionEndsBeforeTheGreeting()
{
    QFETCH(bool, withError);
    TrackerFixture f;
    f.writeIni("[Kestrix]\r\nLOGReset=True;\r\nLOGConnection=True;\r\nLOGMail=True;\r\n");
    f.tracker->StartTracker();
    f.activateLinks({1}, false);
    FakeFtpClient &ftp = *f.fakes.ftp;
    ftp.servers = {Server::Silent}; // the test tells what the connection does
    f.tracker->execute(Command::Online);
    ftp.postState(ConnectionState::Connected, QStringLiteral("Connected"));
    f.scheduler.runPending();
    // Connected, the greeting awaited; then the connection ends.
    if (withError)
        ftp.postError(ComponentError::Tls, QStringLiteral("TLS: The certificate has expired"));
    ftp.postState(ConnectionState::Disconnected, QStringLiteral("Disconnected"));
    f.scheduler.runPending();

    // Nobody is there to log on to; the attempt stands failed.
    QCOMPARE(ftp.calls.filter(QStringLiteral("authenticate")), QStringList());
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("FTP error"));
    const QString log = QString::fromLatin1(f.readFile(EventLog::fileName()));
    QCOMPARE(log.count(QStringLiteral(": FTP error host1 (link #1)\r\n")), 1);
    if (withError) {
        QCOMPARE(f.tracker->model.text(Control::StatusPanel3), QStringLiteral("TLS: The certificate has expired"));
        QVERIFY(log.contains(QStringLiteral(": FTP ERROR[host1]9:TLS: The certificate has expired\r\n")));
        QVERIFY(log.endsWith(QStringLiteral(": FTP Disconnected | TLS: The certificate has expired\r\n")));
    }
    QVERIFY(f.scheduler.timer("TimerFatal").isActive());
}

void TestPublishRun::stepTimeout_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("seconds");
    QTest::newRow("5") << true << "5" << 10;
    QTest::newRow("300") << true << "300" << 65;
    QTest::newRow("no number") << true << "abc" << 10;
    QTest::newRow("empty") << false << "" << 10;
    QTest::newRow("rounded") << true << "30.5" << 30;
    QTest::newRow("in range") << false << "45" << 45;
    QTest::newRow("beyond 32 bits, online") << true << "99999999999" << 60;
    QTest::newRow("beyond 32 bits, offline") << false << "99999999999" << 30;
}

void TestPublishRun::stepTimeout()
{
    QFETCH(bool, online);
    QFETCH(QString, text);
    QFETCH(int, seconds);
    TrackerFixture f;
    f.activateLinks({1});
    const Control box = online ? Control::LogonTimeout : Control::LogoffTimeout;
    f.tracker->model.setText(box, text);
    f.fakes.ftp->servers = {Server::Silent};
    f.tracker->execute(online ? Command::Online : Command::Offline);
    QCOMPARE(f.scheduler.timer("TimerFatal").interval(), seconds * 1000);
    QCOMPARE(f.tracker->model.text(box), QString::number(seconds));
}

void TestPublishRun::abortDuringUpload()
{
    TrackerFixture f;
    f.activateLinks({1, 2});
    f.fakes.ftp->servers = {Server::Hangs};
    f.tracker->execute(Command::Online);
    QVERIFY(f.scheduler.advanceUntil([&] { return f.records.state.gKestrixstate == -3; }, 30000));
    QVERIFY(f.tracker->model.isVisible(Control::ProgressBarUpload));
    f.tracker->execute(Command::Abort);
    QCOMPARE(f.tracker->publish().state().gLink, qint16(0));
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("timeout..."));
    QCOMPARE(f.tracker->model.control(linkBox(1)).picture, Picture::IconERROR);
    QCOMPARE(f.fakes.ftp->calls.mid(f.fakes.ftp->calls.size() - 2), (QStringList{"cancel", "quit"}));
    QVERIFY(!f.scheduler.timer("TimerFatal").isActive());
    QVERIFY(!f.tracker->model.isVisible(Control::ProgressBarUpload));
    // Nothing moves on afterwards.
    f.scheduler.advance(120000);
    QCOMPARE(f.fakes.ftp->calls.filter(QStringLiteral("connect")).size(), 1);
}

void TestPublishRun::onlineDuringRunStartsAgain()
{
    TrackerFixture f;
    f.activateLinks({2, 3});
    f.fakes.ftp->servers = {Server::Hangs, Server::Answers};
    f.tracker->execute(Command::Online);
    QVERIFY(f.scheduler.advanceUntil([&] { return f.records.state.gKestrixstate == -3; }, 30000));
    f.tracker->execute(Command::Online);
    QCOMPARE(f.tracker->publish().state().gLink, qint16(2));
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 60000));
    QCOMPARE(f.fakes.ftp->calls.filter(QStringLiteral("connect")),
             (QStringList{"connect host2", "connect host2", "connect host3"}));
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("Online"));
}

void TestPublishRun::onlineWithoutConnection()
{
    TrackerFixture f;
    f.activateLinks({1});
    f.breakLine();
    f.tracker->execute(Command::Online);
    QCOMPARE(f.tracker->model.text(Control::StatusPanel3), QStringLiteral("FTP AutoSense"));
    QCOMPARE(f.tracker->publish().state().gLink, qint16(0));
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("Offline"));
    QVERIFY(f.fakes.ftp->calls.isEmpty());
}

void TestPublishRun::singleLinkRun()
{
    TrackerFixture f;
    f.activateLinks({3, 4, 5});
    f.records.links[3].RetryImmediate = true;
    f.records.links[3].RetryCount = 1;
    f.fakes.ftp->servers = {Server::Silent, Server::Answers};
    f.tracker->publish().GoOnline(3);
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 120000));
    QCOMPARE(f.fakes.ftp->calls.filter(QStringLiteral("connect")), (QStringList{"connect host3", "connect host3"}));
    QVERIFY(!f.tracker->publish().state().gSingleONOFFline);
    // An inactive link alone starts nothing.
    f.tracker->publish().GoOnline(1);
    QCOMPARE(f.tracker->publish().state().gLink, qint16(0));
}

void TestPublishRun::logLines()
{
    TrackerFixture f;
    f.writeIni("[Kestrix]\r\nLOGReset=True;\r\nLOGConnection=True;\r\nLOGMail=True;\r\n");
    f.tracker->StartTracker();
    f.activateLinks({1}, false);
    f.fakes.ftp->servers = {Server::Answers};
    f.tracker->execute(Command::Online);
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 60000));
    const QString log = QString::fromLatin1(f.readFile(EventLog::fileName()));
    QStringList texts;
    for (const QString &line : log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        texts << line.mid(line.indexOf(QStringLiteral(": ")) + 2);
    QCOMPARE(texts,
             (QStringList{"Kestrix started", "going Online... ", "FTP Resolving host | ", "FTP Connected | 220 Welcome",
                          "FTP Authorization | 220 Welcome", "FTP Transaction | 230 Login successful.",
                          "Authenticated ", "uploading... ", "IP        :192.0.2.7", "Template  :t1.htm",
                          "LocalFile :page1.htm", "RemoteHost:host1", "RemoteFile:index1.htm", "Online ",
                          "FTP Disconnecting | 230 Login successful.", "FTP Disconnected | 230 Login successful.",
                          "FTP Base | 230 Login successful.", "Online "}));

    // Timeouts and errors name the link.
    f.fakes.ftp->servers = {Server::Silent};
    f.tracker->execute(Command::Online);
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 120000));
    const QByteArray after = f.readFile(EventLog::fileName());
    QVERIFY(after.contains(": timeout... host1 (link #1)\r\n"));
    QVERIFY(after.endsWith(": FTP error \r\n"));
}

void TestPublishRun::trayAfterErrorFreeOnlineRun()
{
    TrackerFixture f(true);
    f.activateLinks({1});
    f.tracker->model.setChecked(Control::AutoTray, true);
    f.fakes.ftp->servers = {Server::Answers};
    f.tracker->execute(Command::Online);
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 60000));
    QVERIFY(f.tracker->statusDisplay().state().InTray);
    QCOMPARE(f.tracker->model.windowState(), WindowState::Hidden);
}

void TestPublishRun::exitWaitsForTheOfflineRun()
{
    TrackerFixture f;
    f.activateLinks({1, 2});
    f.tracker->model.setChecked(Control::AutoOFFline, true);
    f.fakes.ftp->servers = {Server::Answers};
    QVERIFY(f.tracker->requestClose());
    QVERIFY(!f.exited);
    QVERIFY(f.scheduler.advanceUntil([&] { return f.exited; }, 60000));
    // The exit waits until a link has gone offline and the connection is
    // closed, not for every link.
    QVERIFY(!f.fakes.ftp->uploads.isEmpty());
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("Offline"));
    QCOMPARE(f.fakes.ftp->connState, ConnectionState::Disconnected);

    // A server that never answers holds the exit for 30 s at most.
    TrackerFixture g;
    g.activateLinks({1});
    g.tracker->model.setChecked(Control::AutoOFFline, true);
    g.fakes.ftp->servers = {Server::Silent};
    QVERIFY(g.tracker->requestClose());
    QVERIFY(g.scheduler.advanceUntil([&] { return g.exited; }, 120000));
    QCOMPARE(g.scheduler.elapsed(), 30000);
}

void TestPublishRun::exitIsBoundedAcrossRetriesAndLinks_data()
{
    QTest::addColumn<QList<int>>("linkSlots");
    QTest::addColumn<int>("retries");
    QTest::newRow("one link, one retry") << QList<int>{1} << 1;
    QTest::newRow("one link, three retries") << QList<int>{1} << 3;
    QTest::newRow("two links") << QList<int>{1, 2} << 0;
    QTest::newRow("three links, three retries each") << QList<int>{1, 2, 3} << 3;
}

void TestPublishRun::exitIsBoundedAcrossRetriesAndLinks()
{
    // Every retry and every later link re-arms the run's own time limit;
    // against silent servers the exit still ends 30 s after it began, with
    // the settings saved and the exit logged.
    QFETCH(QList<int>, linkSlots);
    QFETCH(int, retries);
    TrackerFixture f;
    f.writeIni("[Kestrix]\r\nLOGConnection=True;\r\n");
    f.activateLinks(linkSlots);
    for (int n : linkSlots) {
        f.records.links[n].RetryImmediate = retries > 0;
        f.records.links[n].RetryCount = qint16(retries);
    }
    f.tracker->model.setChecked(Control::AutoOFFline, true);
    f.tracker->model.setText(Control::LogoffTimeout, QStringLiteral("65"));
    f.fakes.ftp->servers = {Server::Silent};
    f.tracker->terminate();
    QVERIFY(f.scheduler.advanceUntil([&] { return f.exited; }, 600000));
    QCOMPARE(f.scheduler.elapsed(), 30000);
    QVERIFY(f.readFile(QStringLiteral("Kestrix.INI")).startsWith("[Kestrix]"));
    QVERIFY(f.readFile(EventLog::fileName()).endsWith("Kestrix exit\r\n"));
}

void TestPublishRun::secondTerminateSkipsTheOfflineRun()
{
    TrackerFixture f;
    f.writeIni("[Kestrix]\r\nLOGConnection=True;\r\n");
    f.activateLinks({1, 2});
    f.tracker->model.setChecked(Control::AutoOFFline, true);
    f.fakes.ftp->servers = {Server::Silent};
    f.tracker->terminate();
    f.scheduler.advance(5000);
    QVERIFY(!f.exited);
    f.tracker->terminate();
    QVERIFY(f.exited);
    QCOMPARE(f.scheduler.elapsed(), 5000);
    QVERIFY(f.readFile(QStringLiteral("Kestrix.INI")).startsWith("[Kestrix]"));
    QVERIFY(f.readFile(EventLog::fileName()).endsWith("Kestrix exit\r\n"));
    // Nothing of the run fires into the ended program.
    f.scheduler.advance(120000);
    QVERIFY(f.tracker->waits().isEmpty());
}

QTEST_GUILESS_MAIN(TestPublishRun)
#include "tst_publishrun.moc"

void TestPublishRun::uploadPollFollowsTheRunNotTheLinkStatus()
{
    // A link's status shown again while the attempt is logged on (the
    // address probe redraws the last result) does not hold the put back.
    TrackerFixture f;
    f.activateLinks({1});
    f.fakes.ftp->servers = {Server::Answers};
    f.tracker->execute(Command::Online);
    QVERIFY(f.scheduler.advanceUntil(
        [&] { return f.records.links[1].LastStatus == LinkStatus::Authenticated; }, 60000));
    f.records.links[1].LastStatus = LinkStatus::Online;
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 60000));
    QCOMPARE(f.fakes.ftp->uploads.size(), 1);
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("Online"));
    QCOMPARE(f.tracker->model.control(linkBox(1)).picture, Picture::IconON);
}

void TestPublishRun::transitionsAreTracedByName()
{
    TraceCapture trace("kestrix.publish.run.debug=true");
    TrackerFixture f;
    f.writeIni("[Kestrix]\r\nLOGReset=True;\r\nLOGConnection=True;\r\nLOGMail=True;\r\n");
    f.tracker->StartTracker();
    f.activateLinks({2}, false);
    f.fakes.ftp->servers = {Server::Answers};
    f.tracker->execute(Command::Online);
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 60000));
    QCOMPARE(trace.lines, (QStringList{"link 2: Idle -> Connecting", "link 2: Connecting -> Greeting",
                                       "link 2: Greeting -> LoggingOn", "link 2: LoggingOn -> LoggedOn",
                                       "link 2: LoggedOn -> Pausing", "link 2: Pausing -> Uploading",
                                       "link 2: Uploading -> Uploaded", "link 2: Uploaded -> Finishing",
                                       "link 2: Finishing -> Closing", "link 2: Closing -> Idle"}));

    // A time-out stops the attempt; the run settles from the stop.
    trace.lines.clear();
    f.fakes.ftp->servers = {Server::Silent};
    f.tracker->execute(Command::Online);
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 120000));
    QCOMPARE(trace.lines, (QStringList{"link 2: Idle -> Connecting", "link 2: Connecting -> Stopped"}));
    QVERIFY(f.tracker->publish().StopRequested());

    // None of it reaches the event log.
    const QByteArray log = f.readFile(EventLog::fileName());
    QVERIFY(log.contains("going Online"));
    QVERIFY2(!log.contains("->") && !log.contains("Connecting") && !log.contains("LoggedOn"), log.constData());
}

void TestPublishRun::traceIsOffByDefault()
{
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        QSKIP("the environment sets logging rules of its own");
    TraceCapture trace("");
    TrackerFixture f;
    f.activateLinks({1});
    f.fakes.ftp->servers = {Server::Answers};
    f.tracker->execute(Command::Online);
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 60000));
    QCOMPARE(f.fakes.ftp->uploads.size(), 1);
    QVERIFY2(trace.lines.isEmpty(), qPrintable(trace.lines.join('\n')));
}
