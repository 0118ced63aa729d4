#include "MonitorFakes.h"
#include "RecordingMessageBox.h"

#include "engine/AlertText.h"
#include "engine/CItem.h"
#include "engine/FallbackSoundPlayer.h"
#include "engine/Monitor.h"
#include "engine/ProcessCommandRunner.h"

#include "common/tests/WaveBytes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <pthread.h>

class TestAlerts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandStartsDetached();
    void commandIsNotShellSyntax();
    void emptyCommandStartsNothing();
    void commandGetsTheSignalsAProgramExpects_data();
    void commandGetsTheSignalsAProgramExpects();
    void unplayableSoundFallsBackToDefault_data();
    void unplayableSoundFallsBackToDefault();
    void goodSoundAfterBrokenOnesPlays();
    void commandGetsVariables();
    void alertCommandGetsFailedTargets();
    void longListsAreCut_data();
    void longListsAreCut();

private:
    QTemporaryDir m_dir;
};

void TestAlerts::commandStartsDetached()
{
    const QString marker = m_dir.filePath(QStringLiteral("with blank.txt"));
    ProcessCommandRunner runner;
    // Double quotes group an argument with blanks in it.
    runner.start(QStringLiteral("/usr/bin/touch \"%1\"").arg(marker));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 5000);
}

void TestAlerts::commandIsNotShellSyntax()
{
    const QString first = m_dir.filePath(QStringLiteral("first"));
    const QString second = m_dir.filePath(QStringLiteral("second"));
    ProcessCommandRunner runner;
    runner.start(QStringLiteral("/usr/bin/touch %1;/usr/bin/touch %2").arg(first, second));
    // One touch with two arguments: "first;/usr/bin/touch" names a file in a
    // directory that does not exist, and "second" is made.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(second), 5000);
    QVERIFY(!QFile::exists(first));
}

void TestAlerts::emptyCommandStartsNothing()
{
    ProcessCommandRunner runner;
    runner.start(QString());
    runner.start(QStringLiteral("   "));
}

void TestAlerts::commandGetsTheSignalsAProgramExpects_data()
{
    QTest::addColumn<bool>("withVariables");
    QTest::newRow("command") << false;
    QTest::newRow("command with variables") << true;
}

// Hollerix holds its end signals until its bridge stands, and may have been
// started with them ignored; the alert command inherits neither, or SIGTERM
// could not end it.
void TestAlerts::commandGetsTheSignalsAProgramExpects()
{
    QFETCH(bool, withVariables);
    const QString out = m_dir.filePath(QStringLiteral("status-%1").arg(withVariables));
    const QString command = QStringLiteral("/bin/sh -c \"grep -E '^Sig(Blk|Ign):' /proc/$$/status > '%1'\"").arg(out);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGINT);
    sigset_t before;
    QCOMPARE(pthread_sigmask(SIG_BLOCK, &held, &before), 0);
    // Ignored as well, as under nohup or a launcher that ignores them.
    struct sigaction ignore = {}, term = {}, other = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &term);
    sigaction(SIGINT, &ignore, &other);
    ProcessCommandRunner runner;
    if (withVariables)
        runner.startWithEnvironment(command, {{QStringLiteral("HOLLERIX_FAILED_COUNT"), QStringLiteral("1")}});
    else
        runner.start(command);
    QCOMPARE(pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
    sigaction(SIGTERM, &term, nullptr);
    sigaction(SIGINT, &other, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(QFile(out).size() > 0, 5000);
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QTRY_VERIFY_WITH_TIMEOUT((file.seek(0), file.peek(64).count('\n') == 2), 5000);
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.value(0), QByteArray("SigBlk:\t0000000000000000"));
    QVERIFY(lines.value(1).startsWith("SigIgn:\t"));
    const quint64 ignored = lines.value(1).mid(7).toULongLong(nullptr, 16);
    QCOMPARE(ignored & ((1ULL << (SIGTERM - 1)) | (1ULL << (SIGINT - 1))), 0ULL);
}

void TestAlerts::unplayableSoundFallsBackToDefault_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::newRow("missing file") << QStringLiteral("missing.wav") << QByteArray();
    QTest::newRow("a directory") << QStringLiteral("sounds") << QByteArray();
    QTest::newRow("not a wave file") << QStringLiteral("text.wav") << QByteArray("this is no RIFF data\n");
    QTest::newRow("empty file") << QStringLiteral("empty.wav") << QByteArray("");
    QTest::newRow("cut short before its samples") << QStringLiteral("cut.wav") << WaveBytes::silenceWave().left(40);
}

void TestAlerts::unplayableSoundFallsBackToDefault()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    if (name == QLatin1String("sounds"))
        QDir(m_dir.path()).mkpath(name);
    if (!content.isNull()) {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    int defaults = 0;
    FallbackSoundPlayer player([&defaults] { ++defaults; });
    player.play(m_dir.filePath(name));
    QTRY_COMPARE_WITH_TIMEOUT(defaults, 1, 5000);
    QTest::qWait(50);
    QCOMPARE(defaults, 1);
}

void TestAlerts::goodSoundAfterBrokenOnesPlays()
{
    // Empty and cut wave files once left QSoundEffect hanging for good in its
    // destructor; through the shared player each gives the default sound, a
    // good file after them plays, ten more alerts after it play too, the
    // event loop answers between them, and the player goes away at once.
    const QByteArray good = WaveBytes::silenceWave();
    int defaults = 0;
    QElapsedTimer gone;
    {
        FallbackSoundPlayer player([&defaults] { ++defaults; });
        for (const QByteArray &bytes : {QByteArray(""), good.left(40), good}) {
            QFile file(m_dir.filePath(QStringLiteral("alert.wav")));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
            file.close();
            player.play(file.fileName());
        }
        QCOMPARE(defaults, 2);
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer played;
            played.start();
            player.play(m_dir.filePath(QStringLiteral("alert.wav")));
            QVERIFY2(played.elapsed() < 2000, qPrintable(QString::number(i)));
            bool answered = false;
            QTimer::singleShot(0, [&answered] { answered = true; });
            QTRY_VERIFY_WITH_TIMEOUT(answered, 2000);
        }
        QCOMPARE(defaults, 2);
        gone.start();
    }
    QVERIFY(gone.elapsed() < 2000);
    QCOMPARE(defaults, 2);
}

namespace {

// A command that writes the HOLLERIX_ variables it was given, as the bytes
// it got, NAME=VALUE each ended by a NUL, sorted, and then renames the file
// into place so that it is read only once whole.
QString environmentDumper(const QTemporaryDir &dir, const QString &out)
{
    const QString script = dir.filePath(QStringLiteral("dump-environment.py"));
    QFile file(script);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("import os, sys\n"
                   "items = sorted((k, v) for k, v in os.environb.items() if k.startswith(b'HOLLERIX_'))\n"
                   "with open(sys.argv[1] + '.part', 'wb') as f:\n"
                   "    f.write(b''.join(k + b'=' + v + b'\\0' for k, v in items))\n"
                   "os.rename(sys.argv[1] + '.part', sys.argv[1])\n");
    return QStringLiteral("/usr/bin/python3 \"%1\" \"%2\"").arg(script, out);
}

// Empty when the file has not come within 10 seconds.
QByteArray waitForFile(const QString &path)
{
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(path) && waited.elapsed() < 10000)
        QTest::qWait(10);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

CItem makeTarget(qint32 kind, const QByteArray &address, qint32 port = 80)
{
    CItem item;
    item.m_nKind = kind;
    item.m_strAddress = address;
    item.m_nPort = port;
    return item;
}

} // namespace

// The variables reach the program as they were given, shell syntax and all,
// on top of the program's own environment.
void TestAlerts::commandGetsVariables()
{
    const QString out = m_dir.filePath(QStringLiteral("variables"));
    qputenv("HOLLERIX_INHERITED", "kept");
    ProcessCommandRunner runner;
    runner.startWithEnvironment(environmentDumper(m_dir, out),
                                {{QStringLiteral("HOLLERIX_FAILED"), QStringLiteral("a 80\n$(touch x) ICMP")},
                                 {QStringLiteral("HOLLERIX_FAILED_COUNT"), QStringLiteral("2")}});
    qunsetenv("HOLLERIX_INHERITED");
    QCOMPARE(waitForFile(out), QByteArrayLiteral("HOLLERIX_FAILED=a 80\n$(touch x) ICMP\0HOLLERIX_FAILED_COUNT=2\0"
                                                 "HOLLERIX_INHERITED=kept\0"));
}

// From a timed cycle through the program's own command runner: the alert
// command learns which targets failed, and an address reaches it escaped,
// one line per target, whatever bytes it holds.
void TestAlerts::alertCommandGetsFailedTargets()
{
    const QString out = m_dir.filePath(QStringLiteral("alert-variables"));
    QStringList events;
    auto probe = std::make_shared<FakeProbe>();
    VirtualTimer timer(&events);
    RecordingMessageBox messages(&events);
    SilentSoundPlayer sound;
    ProcessCommandRunner command;
    FakeView view;
    Monitor monitor({timer, messages, sound, command, view, probe});
    CItemList &list = monitor.list();
    list.m_bPopupAlert = 0;
    list.m_strExecuteCommand = environmentDumper(m_dir, out).toLocal8Bit();
    list.append(makeTarget(CItem::kindConnect, "up.example"));
    list.append(makeTarget(CItem::kindIcmp, "127.0.0.1", 7));
    list.append(makeTarget(CItem::kindConnect, QByteArray("a b\nforged 1\t\xff"), 65616));
    probe->results.insert("127.0.0.1", false);
    probe->results.insert(list.at(2).m_strAddress, false);

    QSignalSpy cycles(&monitor, &Monitor::cycleFinished);
    monitor.OnStart();
    timer.advance(1);
    QTRY_COMPARE_WITH_TIMEOUT(cycles.count(), 1, 5000);
    QCOMPARE(waitForFile(out), QByteArrayLiteral("HOLLERIX_FAILED=127.0.0.1 ICMP\na b\\x0aforged 1\\x09\\xff 80\0"
                                                 "HOLLERIX_FAILED_COUNT=2\0"
                                                 "HOLLERIX_FAILED_TRUNCATED=0\0"
                                                 "HOLLERIX_RECOVERED=\0"
                                                 "HOLLERIX_RECOVERED_COUNT=0\0"
                                                 "HOLLERIX_RECOVERED_TRUNCATED=0\0"));
}

void TestAlerts::longListsAreCut_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("cut");
    QTest::newRow("a few") << 3 << false;
    QTest::newRow("just under the bound") << int(AlertText::maxVariableBytes / 21) << false;
    QTest::newRow("beyond the bound") << 20000 << true;
}

// The message box shows the first lines and counts the rest; a variable that
// would pass its bound ends at a whole line and says it was cut, and the
// count is whole.
void TestAlerts::longListsAreCut()
{
    QFETCH(int, count);
    QFETCH(bool, cut);
    std::vector<CItem> items;
    for (int i = 0; i < count; ++i) // "host-0000000.test 80": 20 bytes and a line feed
        items.push_back(makeTarget(CItem::kindConnect, "host-" + QByteArray::number(i).rightJustified(7, '0')
                                       + ".test"));
    AlertText::Targets targets;
    for (const CItem &item : items)
        targets.failed.push_back(&item);

    const QStringList message = AlertText::failureDetails(targets, false).split(QLatin1Char('\n'));
    const int shown = std::min(count, AlertText::maxMessageLines);
    QCOMPARE(message.mid(0, shown).last(), AlertText::messageLine(items[size_t(shown - 1)]));
    if (count > AlertText::maxMessageLines)
        QCOMPARE(message.value(shown), QStringLiteral("... and %1 more").arg(count - shown));
    else
        QCOMPARE(message.size(), count);

    const ICommandRunner::Environment environment = AlertText::environment(targets);
    const QString failed = environment.value(0).second;
    QVERIFY(failed.size() <= AlertText::maxVariableBytes);
    const QStringList lines = failed.split(QLatin1Char('\n'));
    QCOMPARE(lines.size() < count, cut);
    QCOMPARE(lines.last(), QString::fromLatin1(AlertText::variableLine(items[size_t(lines.size() - 1)])));
    QCOMPARE(environment.value(1), qMakePair(QStringLiteral("HOLLERIX_FAILED_COUNT"), QString::number(count)));
    QCOMPARE(environment.value(2),
             qMakePair(QStringLiteral("HOLLERIX_FAILED_TRUNCATED"), cut ? QStringLiteral("1") : QStringLiteral("0")));
}

QTEST_GUILESS_MAIN(TestAlerts)
#include "tst_alerts.moc"
