// The user's command after a publishing run: its environment, the log of
// what it writes, its arguments taken without a shell, its time limit and
// the exit that gives it a moment. The commands are real processes; the
// tracker and the time limit run on virtual time.

#include "fakes/TrackerFixture.h"

#include "core/HookRunner.h"
#include "publish/RunHook.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <pthread.h>

using Server = FakeFtpClient::Server;

namespace {

// Waits in real time, letting the tracker's posted calls run, until the
// predicate holds.
bool waitFor(VirtualScheduler &scheduler, const std::function<bool()> &predicate, int ms = 10000)
{
    QElapsedTimer waited;
    waited.start();
    while (!predicate() && waited.elapsed() < ms) {
        QTest::qWait(10);
        scheduler.runPending();
    }
    return predicate();
}

QString script(const TrackerFixture &f, const QString &name, const QByteArray &body)
{
    const QString path = f.path(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("#!/bin/sh\n" + body);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return path;
}

bool runOver(TrackerFixture &f)
{
    return f.tracker->publish().state().gLink == 0;
}

} // namespace

class TestRunHook : public QObject
{
    Q_OBJECT
private slots:
    void onlineRunPassesItsResultsInTheEnvironment();
    void failedOfflineRunSaysError();
    void withoutCommandNothingRuns();
    void argumentsAreNotAShellCommand_data();
    void argumentsAreNotAShellCommand();
    void timeLimitKillsTheCommand();
    void timeLimitEndsWhatTheCommandStarted();
    void commandGetsTheSignalsAProgramExpects();
    void outputIsBounded();
    void missingProgramIsReported();
    void exitGivesTheOfflineCommandAMoment();
    void exitDoesNotWaitLongerThanTheGrace();
};

void TestRunHook::onlineRunPassesItsResultsInTheEnvironment()
{
    TrackerFixture f;
    // Kestrix's own variables are not the command's business.
    qputenv("KESTRIX_SCRAMBLE_KEY", "not-for-the-hook");
    qputenv("KESTRIX_ADDRESS", "stale");
    f.writeIni("[Kestrix]\r\nLOGReset=True;\r\nLOGConnection=True;\r\n");
    f.tracker->StartTracker();
    f.activateLinks({1, 3}, false);
    f.fakes.ftp->servers = {Server::Answers};
    const QString env = f.path(QStringLiteral("env.txt"));
    f.records.settings.OnlineCommand =
        script(f, QStringLiteral("hook.sh"),
               "env | grep '^KESTRIX' | sort > \"$1\"\necho \"published $KESTRIX_ADDRESS\"\necho to-stderr >&2\n")
        + QLatin1Char(' ') + env;
    f.tracker->execute(Command::Online);
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 60000));
    QVERIFY(waitFor(f.scheduler, [&] { return f.tracker->hooks().runningCount() == 0; }));
    qunsetenv("KESTRIX_SCRAMBLE_KEY");
    qunsetenv("KESTRIX_ADDRESS");

    QCOMPARE(QString::fromUtf8(f.readFile(QStringLiteral("env.txt"))),
             QStringLiteral("KESTRIX_ADDRESS=192.0.2.7\nKESTRIX_LINK1=ok\nKESTRIX_LINK1_STATUS=Online\n"
                            "KESTRIX_LINK3=ok\nKESTRIX_LINK3_STATUS=Online\nKESTRIX_LINKS=1 3\n"
                            "KESTRIX_RESULT=ok\nKESTRIX_RUN=online\n"));
    const QString log = QString::fromUtf8(f.readFile(QStringLiteral("Kestrix.LOG")));
    QVERIFY2(log.contains(QStringLiteral(": hook online: started ") + f.path(QStringLiteral("hook.sh"))), qPrintable(log));
    QVERIFY(log.contains(QStringLiteral(": hook online: published 192.0.2.7\r\n")));
    QVERIFY(log.contains(QStringLiteral(": hook online: to-stderr\r\n")));
    QVERIFY(log.contains(QStringLiteral(": hook online: exit status 0\r\n")));
    // After the run's own lines.
    QVERIFY(log.indexOf(QStringLiteral("hook online: started")) > log.lastIndexOf(QStringLiteral("Online File")) - 1);
    // The offline command was not asked for.
    QVERIFY(!log.contains(QStringLiteral("hook offline")));
}

void TestRunHook::failedOfflineRunSaysError()
{
    TrackerFixture f;
    f.activateLinks({2});
    f.fakes.ftp->servers = {Server::RefusesLogon};
    f.tracker->model.setText(Control::LogoffTimeout, QStringLiteral("10"));
    f.records.settings.OnlineCommand = QStringLiteral("/bin/false");
    f.records.settings.OfflineCommand = script(f, QStringLiteral("off.sh"), "env | grep '^KESTRIX' | sort > off.txt\n");
    f.tracker->execute(Command::Offline);
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 60000));
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("FTP error"));
    QVERIFY(waitFor(f.scheduler, [&] { return f.tracker->hooks().runningCount() == 0; }));
    // The command runs in Kestrix's directory.
    const QString env = QString::fromUtf8(f.readFile(QStringLiteral("off.txt")));
    QVERIFY2(env.contains(QStringLiteral("KESTRIX_RUN=offline\n")), qPrintable(env));
    QVERIFY(env.contains(QStringLiteral("KESTRIX_RESULT=error\n")));
    QVERIFY(env.contains(QStringLiteral("KESTRIX_LINKS=2\n")));
    QVERIFY(env.contains(QStringLiteral("KESTRIX_LINK2=error\n")));
    QVERIFY(env.contains(QStringLiteral("KESTRIX_LINK2_STATUS=timeout...\n")));
    // No log was asked for: nothing written.
    QVERIFY(!QFile::exists(f.path(QStringLiteral("Kestrix.LOG"))));
}

void TestRunHook::withoutCommandNothingRuns()
{
    TrackerFixture f;
    f.activateLinks({1});
    f.fakes.ftp->servers = {Server::Answers};
    QSignalSpy started(&f.tracker->hooks(), &HookRunner::started);
    f.records.settings.OnlineCommand = QStringLiteral("   ");
    f.tracker->execute(Command::Online);
    QVERIFY(f.scheduler.advanceUntil([&] { return runOver(f); }, 60000));
    QCOMPARE(started.size(), 0);
    QCOMPARE(f.tracker->hooks().runningCount(), 0);
}

void TestRunHook::argumentsAreNotAShellCommand_data()
{
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QStringList>("received");
    QTest::newRow("words") << "one two" << QStringList{"one", "two"};
    QTest::newRow("double quotes group") << "\"one two\" three" << QStringList{"one two", "three"};
    QTest::newRow("variables stay text") << "$HOME ${PATH}" << QStringList{"$HOME", "${PATH}"};
    QTest::newRow("command substitution stays text") << "\"$(id)\" `id`" << QStringList{"$(id)", "`id`"};
    QTest::newRow("no second command") << "a;touch injected" << QStringList{"a;touch", "injected"};
    QTest::newRow("no pipe, no redirection") << "a|b >injected" << QStringList{"a|b", ">injected"};
    QTest::newRow("no globbing") << "*" << QStringList{"*"};
}

void TestRunHook::argumentsAreNotAShellCommand()
{
    QFETCH(QString, arguments);
    QFETCH(QStringList, received);
    TrackerFixture f;
    VirtualScheduler &scheduler = f.scheduler;
    HookRunner runner(scheduler);
    QStringList lines;
    QString how;
    connect(&runner, &HookRunner::outputLine, this, [&](const QString &, const QString &line) { lines << line; });
    connect(&runner, &HookRunner::finished, this, [&](const QString &, const QString &h) { how = h; });
    const QString printer = script(f, QStringLiteral("args.sh"), "for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    runner.run(QStringLiteral("test"), printer + QLatin1Char(' ') + arguments, {});
    QVERIFY(waitFor(scheduler, [&] { return !how.isEmpty(); }));
    QCOMPARE(how, QStringLiteral("exit status 0"));
    QCOMPARE(lines, received);
    QVERIFY(!QFile::exists(f.path(QStringLiteral("injected"))));
}

void TestRunHook::timeLimitKillsTheCommand()
{
    VirtualScheduler scheduler;
    HookRunner runner(scheduler);
    QSignalSpy finished(&runner, &HookRunner::finished);
    QSignalSpy started(&runner, &HookRunner::started);
    runner.run(QStringLiteral("slow"), QStringLiteral("/bin/sleep 600"), {});
    // run() came back at once; the command runs on.
    QCOMPARE(runner.runningCount(), 1);
    QCOMPARE(started.size(), 1);
    QTest::qWait(100);
    scheduler.advance(HookRunner::DefaultTimeLimitMs - 1);
    QTest::qWait(50);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(runner.runningCount(), 1);
    scheduler.advance(1);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toString(), QStringLiteral("slow"));
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("killed after 30 s"));
    QCOMPARE(runner.runningCount(), 0);
}

// "/bin/sh -c 'sleep 101; ...'" left its sleep running after the shell was
// killed: the command and all it started end together.
void TestRunHook::timeLimitEndsWhatTheCommandStarted()
{
    QTemporaryDir dir;
    const QString pidFile = dir.filePath(QStringLiteral("grandchild.pid"));
    VirtualScheduler scheduler;
    HookRunner runner(scheduler);
    QSignalSpy finished(&runner, &HookRunner::finished);
    runner.run(QStringLiteral("slow"),
               QStringLiteral("/bin/sh -c \"/bin/sleep 600 & echo $! > '%1'; wait\"").arg(pidFile), {});
    QTRY_VERIFY_WITH_TIMEOUT(QFile(pidFile).size() > 0, 10000);
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const pid_t grandchild = pid_t(file.readAll().trimmed().toInt());
    QVERIFY(grandchild > 0);
    const auto gone = [grandchild] {
        // Gone, or a zombie that no one has reaped yet: ended either way.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(grandchild));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        return close < 0 || line.mid(close + 2, 1) == "Z";
    };
    const auto leftover = qScopeGuard([&] {
        if (!gone())
            ::kill(grandchild, SIGKILL);
    });
    QVERIFY(!gone());
    scheduler.advance(HookRunner::DefaultTimeLimitMs);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("killed after 30 s"));
    QTRY_VERIFY_WITH_TIMEOUT(gone(), 10000);
}

// Kestrix holds its end signals until its bridge stands, and may have been
// started with them ignored; a command inherits neither, or SIGTERM could
// not end it.
void TestRunHook::commandGetsTheSignalsAProgramExpects()
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("status"));
    VirtualScheduler scheduler;
    HookRunner runner(scheduler);
    QSignalSpy finished(&runner, &HookRunner::finished);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    sigset_t before;
    QCOMPARE(pthread_sigmask(SIG_BLOCK, &held, &before), 0);
    // Ignored as well, as under nohup or a launcher that ignores them.
    struct sigaction ignore = {}, term = {}, other = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &term);
    sigaction(SIGHUP, &ignore, &other);
    runner.run(QStringLiteral("status"),
               QStringLiteral("/bin/sh -c \"grep -E '^Sig(Blk|Ign):' /proc/$$/status > '%1'\"").arg(out), {});
    QCOMPARE(pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
    sigaction(SIGTERM, &term, nullptr);
    sigaction(SIGHUP, &other, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("exit status 0"));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.value(0), QByteArray("SigBlk:\t0000000000000000"));
    // SIGTERM (15) and SIGHUP (1) are not ignored either.
    const quint64 ignored = lines.value(1).mid(7).toULongLong(nullptr, 16);
    QVERIFY(lines.value(1).startsWith("SigIgn:\t"));
    QCOMPARE(ignored & ((1ULL << (SIGTERM - 1)) | (1ULL << (SIGHUP - 1))), 0ULL);
}

void TestRunHook::outputIsBounded()
{
    VirtualScheduler scheduler;
    HookRunner runner(scheduler);
    QStringList lines;
    QString how;
    connect(&runner, &HookRunner::outputLine, this, [&](const QString &, const QString &line) { lines << line; });
    connect(&runner, &HookRunner::finished, this, [&](const QString &, const QString &h) { how = h; });
    runner.run(QStringLiteral("chatty"), QStringLiteral("/usr/bin/seq 1 200000"), {});
    QTRY_VERIFY_WITH_TIMEOUT(!how.isEmpty(), 10000);
    QCOMPARE(how, QStringLiteral("exit status 0"));
    QCOMPARE(lines.last(), QStringLiteral("(more output dropped)"));
    QCOMPARE(lines.first(), QStringLiteral("1"));
    qint64 bytes = 0;
    for (const QString &line : std::as_const(lines))
        bytes += line.size() + 1;
    QVERIFY(bytes < HookRunner::MaxOutput + 64);
    QVERIFY(lines.size() > 1000);
}

void TestRunHook::missingProgramIsReported()
{
    VirtualScheduler scheduler;
    HookRunner runner(scheduler);
    QSignalSpy finished(&runner, &HookRunner::finished);
    runner.run(QStringLiteral("gone"), QStringLiteral("/nonexistent/kestrix-hook --flag"), {});
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY2(finished.first().at(1).toString().startsWith(QStringLiteral("could not start: ")),
             qPrintable(finished.first().at(1).toString()));
    QCOMPARE(runner.runningCount(), 0);
}

void TestRunHook::exitGivesTheOfflineCommandAMoment()
{
    TrackerFixture f;
    f.activateLinks({1});
    f.tracker->model.setChecked(Control::AutoOFFline, true);
    f.fakes.ftp->servers = {Server::Answers};
    f.records.settings.OfflineCommand =
        script(f, QStringLiteral("bye.sh"), "sleep 0.3\necho \"$KESTRIX_RUN $KESTRIX_RESULT\" > bye.txt\n");
    QVERIFY(f.tracker->requestClose());
    QVERIFY(f.scheduler.advanceUntil([&] { return f.tracker->hooks().runningCount() == 1; }, 60000));
    QVERIFY(!f.exited);
    QVERIFY(waitFor(f.scheduler, [&] { return f.exited; }));
    QCOMPARE(f.readFile(QStringLiteral("bye.txt")), QByteArray("offline ok\n"));

    // An offline run the exit's deadline cuts off still tells its command,
    // as an error.
    TrackerFixture g;
    g.activateLinks({1});
    g.tracker->model.setChecked(Control::AutoOFFline, true);
    g.fakes.ftp->servers = {Server::Silent};
    g.records.settings.OfflineCommand =
        script(g, QStringLiteral("bye.sh"), "echo \"$KESTRIX_RESULT $KESTRIX_LINKS $KESTRIX_LINK1\" > bye.txt\n");
    QVERIFY(g.tracker->requestClose());
    QVERIFY(g.scheduler.advanceUntil([&] { return g.tracker->hooks().runningCount() == 1; }, 60000));
    QCOMPARE(g.scheduler.elapsed(), 30000);
    QVERIFY(waitFor(g.scheduler, [&] { return g.exited; }));
    QCOMPARE(g.readFile(QStringLiteral("bye.txt")), QByteArray("error 1 error\n"));
}

void TestRunHook::exitDoesNotWaitLongerThanTheGrace()
{
    VirtualScheduler scheduler;
    HookRunner runner(scheduler);
    QSignalSpy finished(&runner, &HookRunner::finished);
    runner.run(QStringLiteral("stuck"), QStringLiteral("/bin/sleep 600"), {});
    bool done = false;
    runner.whenDone(5000, [&] { done = true; });
    QTest::qWait(50);
    scheduler.advance(4999);
    QVERIFY(!done);
    scheduler.advance(1);
    QVERIFY(done);
    QCOMPARE(runner.runningCount(), 0);
    // The log hears how it ended.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toString(), QStringLiteral("stuck"));
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("killed at the exit after 5 s"));
    // With nothing running it is at once.
    bool again = false;
    runner.whenDone(5000, [&] { again = true; });
    QVERIFY(again);
}

QTEST_MAIN(TestRunHook)
#include "tst_runhook.moc"
