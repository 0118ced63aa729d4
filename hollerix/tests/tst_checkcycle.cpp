/*
 * Runs a real Monitor against fake services and checks what a cycle of probes leaves behind: rows
 * in the view, log lines, alerts, the next timer and the failure counts. A timed cycle starts when
 * virtual time is advanced past the timer, a manual one through OnPingNow. Probes run on a worker
 * thread and their results arrive through the test's event loop, so a test has to wait for the end
 * of the cycle before it looks at them. A gate in the fake probe holds a cycle half-way, which
 * lets a test stop, edit or destroy the monitor at a known point. The log writer, the round-trip
 * texts and the Qt timer are also tested directly.
 */
#include "MonitorFakes.h"
#include "RecordingMessageBox.h"

#include "common/ByteText.h"
#include "engine/CheckLog.h"
#include "engine/Monitor.h"
#include "engine/QtPeriodTimer.h"
#include "engine/RoundTripText.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Takes the numbers as people write them: std::tm counts years from 1900 and months from 0, so
// 1996 and 6 are stored as 96 and 5. The other fields, such as the weekday, stay zero.
std::tm makeTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Port 80 is the default, which is why so many expected log lines and alert texts below end in 80.
CItem target(qint32 kind, const QByteArray &address, qint32 port = 80)
{
    CItem item;
    item.m_nKind = kind;
    item.m_strAddress = address;
    item.m_nPort = port;
    return item;
}

// A monitor wired to fakes that all write into one event list, so the order
// of message box, sound, command and timer can be asserted.
struct Fixture
{
    // This must stay the first member. The fakes keep its address, and members are destroyed in
    // reverse order, so the list outlives them; the monitor, declared last, goes first, while the
    // services it was given still exist.
    QStringList events;
    // The probe is shared and not owned by the monitor: destroyedDuringCycle() still opens its
    // gate after the monitor is gone.
    std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
    VirtualTimer timer{&events};
    RecordingMessageBox messages{&events};
    RecordingSound sound{&events};
    RecordingCommand command{&events};
    FakeView view{&events};
    // The last service is the clock. It returns the same moment at every call, so each logged line
    // begins with 6/12/96 20:40:12 however long a test takes or far the virtual timer is advanced.
    std::unique_ptr<Monitor> monitor = std::make_unique<Monitor>(Monitor::Services{
        timer, messages, sound, command, view, probe, [] { return makeTime(1996, 6, 12, 20, 40, 12); }});

    CItemList &list() { return monitor->list(); }

    // Results are stored by address and not by row, so two targets with the same address share one
    // result.
    void addTargets(const QList<QPair<QByteArray, bool>> &targets)
    {
        for (const auto &[address, ok] : targets) {
            list().append(target(CItem::kindConnect, address));
            probe->results.insert(address, ok);
        }
    }

    // Waits (dispatching events) for the next end of a cycle.
    bool waitForCycle(QSignalSpy &spy, int count = 1)
    {
        // The count is the total since the spy was made, not the number of further cycles, so a
        // test passes 1, then 2, and so on. If that many have ended already, this returns at once
        // without dispatching events.
        while (spy.count() < count) {
            // Each missing signal gets up to five seconds; after that the test fails instead of
            // hanging.
            if (!spy.wait(5000))
                return false;
        }
        return true;
    }

    QStringList alertEvents() const
    {
        // Drops the entries about the progress display, which come with manual cycles too. Timer
        // entries stay, so a comparison also proves where in the order the next timer was set.
        QStringList result;
        for (const QString &e : events) {
            if (!e.startsWith(QLatin1String("progress")))
                result << e;
        }
        return result;
    }
};

const QString failure = QStringLiteral("message information: One or more connection failed!");
const QString recovery = QStringLiteral("message information: One or more connection recovered.");

// The text "(unset)" tells a missing variable from one that is set but empty. HOLLERIX_FAILED is
// expected to be empty in a recovery notice, and not absent.
QString variable(const ICommandRunner::Environment &environment, const QString &name)
{
    for (const auto &[key, value] : environment) {
        if (key == name)
            return value;
    }
    return QStringLiteral("(unset)");
}

// A missing file and an empty one both give an empty array, so a test that cares about the
// difference has to ask for existence as well.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestCheckCycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void timeStamp_data();
    void timeStamp();
    void logLine_data();
    void logLine();
    void checkAllEmptyList();
    void checkAllRowsInOrder();
    void rowsHandedOverWithoutWaiting();
    void logModes_data();
    void logModes();
    void logAccumulatesWithCrLf();
    void logSizeLimitMovesTheLogAside();
    void logSizeLimitSetting_data();
    void logSizeLimitSetting();
    void logRoundTrip_data();
    void logRoundTrip();
    void roundTripText_data();
    void roundTripText();
    void unopenableLogIsSkipped();
    void logModeChangeDuringCycle();
    void startRunsFirstCycleAtOnce();
    void periodInterval_data();
    void periodInterval();
    void alertsInOrder_data();
    void alertsInOrder();
    void successfulOrEmptyTimedCycleRaisesNoAlert_data();
    void successfulOrEmptyTimedCycleRaisesNoAlert();
    void popupDelaysSchedule();
    void pingNowNeverAlerts();
    void pingNowKeepsTimer();
    void stopDuringTimedCycle();
    void stopDuringPingWhileMonitoring();
    void shutDownDuringPopupRaisesNoMoreAlerts();
    void shutDownDuringCycleRaisesNothing();
    void timerExpiryDuringPingWaits();
    void pingNowDuringTimedCycleWaits();
    void otherTimerIdIgnored();
    void destroyedDuringCycle();
    void qtTimerStepsLongIntervals();
    void outcomesKeptPerTarget();
    void failuresInARow_data();
    void failuresInARow();
    void pingNowCountsForNoStreak();
    void alertSaysWhatFailed();
    void editedTargetStartsAgain();

private:
    // One directory serves the whole run, so each test uses file names of its own, and the tests
    // with rows put the row's name into them. It is removed with the test object.
    QTemporaryDir m_dir;
};

// Month, day and hour are written without a leading zero, while minute, second and the two-digit
// year are padded. The hour runs from 0 to 23.
void TestCheckCycle::timeStamp_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<int>("second");
    QTest::addColumn<QByteArray>("stamp");
    QTest::newRow("evening") << 1996 << 6 << 12 << 20 << 40 << 12 << QByteArray("6/12/96 20:40:12");
    // The year 2000 is stored as 100 in std::tm, so the stamp has to take it modulo 100 to get 00.
    QTest::newRow("midnight") << 2000 << 1 << 1 << 0 << 0 << 5 << QByteArray("1/1/00 0:00:05");
    QTest::newRow("morning, two-digit year") << 2005 << 12 << 31 << 9 << 5 << 59 << QByteArray("12/31/05 9:05:59");
    QTest::newRow("now-ish") << 2026 << 12 << 20 << 23 << 59 << 0 << QByteArray("12/20/26 23:59:00");
}

void TestCheckCycle::timeStamp()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(int, second);
    QFETCH(QByteArray, stamp);
    QCOMPARE(CheckLog::timeStamp(makeTime(year, month, day, hour, minute, second)), stamp);
}

// The fields of a line are the stamp, 1 or 0 for the result, the address in quotes, the kind and
// the port.
void TestCheckCycle::logLine_data()
{
    QTest::addColumn<qint32>("kind");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<qint32>("port");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("failed echo") << qint32(0) << QByteArray("192.0.2.1") << 80 << false
                                 << QByteArray("6/12/96 20:40:12, 0, \"192.0.2.1\", 0, 80");
    QTest::newRow("connect") << qint32(1) << QByteArray("example.org") << 443 << true
                             << QByteArray("6/12/96 20:40:12, 1, \"example.org\", 1, 443");
    // Quotes and commas in the address stay raw, so a reader cannot simply split the line at
    // commas. The stored port -1 has all bits set, and its low 16 bits give 65535.
    QTest::newRow("nothing escaped") << qint32(7) << QByteArray("a\"b, c") << -1 << true
                                     << QByteArray("6/12/96 20:40:12, 1, \"a\"b, c\", 7, 65535");
    // The port the connect went to: the low 16 bits of the stored one, or
    // the one written in the address.
    QTest::newRow("low 16 bits of the stored port") << qint32(1) << QByteArray("h") << 65616 << false
                                                    << QByteArray("6/12/96 20:40:12, 0, \"h\", 1, 80");
    QTest::newRow("port in the address") << qint32(1) << QByteArray("127.0.0.1:47801") << 80 << false
                                         << QByteArray("6/12/96 20:40:12, 0, \"127.0.0.1:47801\", 1, 47801");
    QTest::newRow("port in a bracketed address") << qint32(1) << QByteArray("[::1]:47801") << 80 << true
                                                 << QByteArray("6/12/96 20:40:12, 1, \"[::1]:47801\", 1, 47801");
    // The last group of a bare IPv6 address is not taken for a port, so the stored 8080 is the one
    // logged.
    QTest::newRow("bare IPv6 address") << qint32(1) << QByteArray("::1") << 8080 << true
                                       << QByteArray("6/12/96 20:40:12, 1, \"::1\", 1, 8080");
    // An address cannot forge a line or a field: control bytes and the
    // backslash are escaped, every other byte stays as it is.
    QTest::newRow("forged line") << qint32(1) << QByteArray("h\n6/12/96 20:40:12, 1, \"forged") << 80 << false
                                 << QByteArray("6/12/96 20:40:12, 0, \"h\\x0a6/12/96 20:40:12, 1, \"forged\", 1, 80");
    QTest::newRow("CR LF") << qint32(0) << QByteArray("h\r\n") << 80 << false
                           << QByteArray("6/12/96 20:40:12, 0, \"h\\x0d\\x0a\", 0, 80");
    QTest::newRow("tab") << qint32(1) << QByteArray("a\tb") << 80 << true
                         << QByteArray("6/12/96 20:40:12, 1, \"a\\x09b\", 1, 80");
    // The length 4 keeps the bytes after the NUL; from the pointer alone the address would be just
    // "a".
    QTest::newRow("NUL and DEL") << qint32(1) << QByteArray("a\0b\x7f", 4) << 80 << false
                                 << QByteArray("6/12/96 20:40:12, 0, \"a\\x00b\\x7f\", 1, 80");
    // The address has a real backslash before x0a. It is doubled, so it cannot be taken for the
    // single-backslash escape of a newline.
    QTest::newRow("backslash") << qint32(1) << QByteArray("a\\x0a") << 80 << false
                               << QByteArray("6/12/96 20:40:12, 0, \"a\\\\x0a\", 1, 80");
    QTest::newRow("8-bit bytes as they are") << qint32(1) << QByteArray("h\xc3\xa9\xe9\xff") << 80 << true
                                             << QByteArray("6/12/96 20:40:12, 1, \"h\xc3\xa9\xe9\xff\", 1, 80");
    // Decoded characters that end lines or turn text around on a screen are
    // escaped byte by byte; raw 8-bit bytes, C1 ones too, are the list's and
    // stay.
    QTest::newRow("encoded C1 controls") << qint32(1) << QByteArray("a\xc2\x9b" "31m\xc2\x85") << 80 << true
                                         << QByteArray("6/12/96 20:40:12, 1, \"a\\xc2\\x9b31m\\xc2\\x85\", 1, 80");
    QTest::newRow("line separators") << qint32(1) << QByteArray("a\xe2\x80\xa8\xe2\x80\xa9") << 80 << true
                                     << QByteArray("6/12/96 20:40:12, 1, \"a\\xe2\\x80\\xa8\\xe2\\x80\\xa9\", 1, 80");
    // The literal is split before the b because that letter is a hex digit and would otherwise
    // become part of the \xae escape.
    QTest::newRow("bidirectional controls")
        << qint32(1) << QByteArray("\xe2\x80\xae" "b\xd8\x9c\xe2\x81\xa7") << 80 << true
        << QByteArray("6/12/96 20:40:12, 1, \"\\xe2\\x80\\xaeb\\xd8\\x9c\\xe2\\x81\\xa7\", 1, 80");
    // Here the log differs from the line printed by CheckCommand::resultLine, which escapes a raw
    // 9b or 85.
    QTest::newRow("raw C1 bytes stay") << qint32(1) << QByteArray("a\x9b\x85\x96") << 80 << true
                                       << QByteArray("6/12/96 20:40:12, 1, \"a\x9b\x85\x96\", 1, 80");
    // An echo has no port: the stored one is logged, as it always was.
    QTest::newRow("ICMP keeps the stored port") << qint32(0) << QByteArray("127.0.0.1:47801") << 65616 << true
                                                << QByteArray("6/12/96 20:40:12, 1, \"127.0.0.1:47801\", 0, 65616");
}

void TestCheckCycle::logLine()
{
    QFETCH(qint32, kind);
    QFETCH(QByteArray, address);
    QFETCH(qint32, port);
    QFETCH(bool, ok);
    QFETCH(QByteArray, line);
    QCOMPARE(CheckLog::formatLine(makeTime(1996, 6, 12, 20, 40, 12), target(kind, address, port), ok), line);
}

// With no target there is no failure, so the callback gets true. The progress display still opens
// and closes, and the callback comes exactly once.
void TestCheckCycle::checkAllEmptyList()
{
    Fixture f;
    int calls = 0;
    bool result = false;
    f.monitor->CheckAll([&](bool ok) {
        ++calls;
        result = ok;
    });
    QTRY_COMPARE(calls, 1);
    QVERIFY(result);
    QVERIFY(f.view.rows.isEmpty());
    QCOMPARE(f.events, QStringList({QStringLiteral("progress shown"), QStringLiteral("progress closed")}));
}

void TestCheckCycle::checkAllRowsInOrder()
{
    Fixture f;
    f.addTargets({{"a", true}, {"b", false}, {"c", true}, {"a", true}});
    int calls = 0;
    // The value starts as the opposite of what is expected, so the check below cannot pass unless
    // the callback really set it.
    bool result = true;
    f.monitor->CheckAll([&](bool ok) {
        ++calls;
        result = ok;
    });
    QTRY_COMPARE(calls, 1);
    QVERIFY(!result);
    // Rows are told apart by index: the address "a" appears twice and gets both row 0 and row 3.
    QCOMPARE(f.view.rows, (QList<QPair<int, bool>>{{0, true}, {1, false}, {2, true}, {3, true}}));
    QVERIFY(f.view.onUiThread);
    // Probes go out in list order, a repeated address is probed again, and the two checks that
    // follow show that they run off the test's thread and one at a time.
    QCOMPARE(f.probe->calls(), (QList<QByteArray>{"a", "b", "c", "a"}));
    for (QThread *t : f.probe->threads())
        QVERIFY(t != QThread::currentThread());
    QCOMPARE(f.probe->maxConcurrent(), 1);
}

// The worker never waits for the window's thread to take a row: it gets to
// the last target while that thread handles no event at all, and the rows
// then come one by one in list order.
void TestCheckCycle::rowsHandedOverWithoutWaiting()
{
    Fixture f;
    f.addTargets({{"a", true}, {"b", false}, {"c", true}, {"last", true}});
    // Only the fourth probe is held. Once the gate is reached, the three before it have finished,
    // and their results are waiting for this thread.
    f.probe->gatedAddress = "last";
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnPingNow();
    QVERIFY(f.probe->waitUntilGated());
    QCOMPARE(f.probe->calls(), (QList<QByteArray>{"a", "b", "c", "last"}));
    // The results are there but no event has been dispatched since the start, so no row may have
    // reached the view yet.
    QVERIFY(f.view.rows.isEmpty());
    f.probe->release();
    QVERIFY(f.waitForCycle(spy));
    QCOMPARE(f.view.rows, (QList<QPair<int, bool>>{{0, true}, {1, false}, {2, true}, {3, true}}));
    QVERIFY(f.view.onUiThread);
}

// The mode picks which results are logged. A mode with no meaning, here 5, writes nothing, and
// neither does an empty path, whatever the mode.
void TestCheckCycle::logModes_data()
{
    QTest::addColumn<qint32>("mode");
    QTest::addColumn<bool>("withPath");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray okLine = "6/12/96 20:40:12, 1, \"up\", 1, 80\r\n";
    const QByteArray failLine = "6/12/96 20:40:12, 0, \"down\", 1, 80\r\n";
    QTest::newRow("Never") << qint32(CItemList::logNever) << true << QByteArray();
    QTest::newRow("On failure") << qint32(CItemList::logOnFailure) << true << failLine;
    QTest::newRow("Always") << qint32(CItemList::logAlways) << true << QByteArray(okLine + failLine + okLine);
    QTest::newRow("Always, empty path") << qint32(CItemList::logAlways) << false << QByteArray();
    QTest::newRow("unknown mode") << qint32(5) << true << QByteArray();
}

void TestCheckCycle::logModes()
{
    QFETCH(qint32, mode);
    QFETCH(bool, withPath);
    QFETCH(QByteArray, expected);
    Fixture f;
    f.addTargets({{"up", true}, {"down", false}, {"up", true}});
    const QString path = m_dir.filePath(QStringLiteral("modes-%1.log").arg(QTest::currentDataTag()));
    QFile::remove(path);
    f.list().m_nLogMode = mode;
    // The list stores the path as bytes in the encoding of the file system, hence encodeName().
    f.list().m_strLogFile = withPath ? QFile::encodeName(path) : QByteArray();
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnPingNow();
    QVERIFY(f.waitForCycle(spy));
    QCOMPARE(readAll(path), expected);
    // readAll() cannot tell a missing file from an empty one. When no line is due, the log must
    // not even be created.
    QCOMPARE(QFile::exists(path), !expected.isEmpty());
}

void TestCheckCycle::logRoundTrip_data()
{
    QTest::addColumn<qint32>("logRtt");
    QTest::addColumn<qint32>("mode");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray up = "6/12/96 20:40:12, 1, \"up\", 1, 80";
    const QByteArray down = "6/12/96 20:40:12, 0, \"down\", 1, 80";
    const QByteArray fast = "6/12/96 20:40:12, 1, \"fast\", 0, 80";
    QTest::newRow("not asked: the lines as always") << 0 << qint32(CItemList::logAlways)
                                                   << QByteArray(up + "\r\n" + down + "\r\n" + fast + "\r\n");
    // A failed probe has no time and gets a dash, so each line has the same number of added
    // fields. The times are milliseconds with three decimals: 1523417 microseconds give 1523.417.
    QTest::newRow("asked, always") << 1 << qint32(CItemList::logAlways)
                                   << QByteArray(up + ", 1523.417\r\n" + down + ", -\r\n" + fast + ", 0.042\r\n");
    QTest::newRow("asked, on failure") << 1 << qint32(CItemList::logOnFailure) << QByteArray(down + ", -\r\n");
}

// The round-trip time comes as one more field at the end of each line, and
// only when the list asks for it.
void TestCheckCycle::logRoundTrip()
{
    QFETCH(qint32, logRtt);
    QFETCH(qint32, mode);
    QFETCH(QByteArray, expected);
    Fixture f;
    f.addTargets({{"up", true}, {"down", false}});
    f.list().append(target(CItem::kindIcmp, "fast"));
    // The fake's times are in microseconds. "down" gets none, as its line must show a dash.
    f.probe->rttUs.insert("up", 1523417);
    f.probe->rttUs.insert("fast", 42);
    const QString path = m_dir.filePath(QStringLiteral("rtt-%1.log").arg(QTest::currentDataTag()));
    QFile::remove(path);
    f.list().m_nLogMode = mode;
    f.list().m_strLogFile = QFile::encodeName(path);
    f.list().m_bLogRtt = logRtt;
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnPingNow();
    QVERIFY(f.waitForCycle(spy));
    QCOMPARE(readAll(path), expected);
}

// The same duration is written in milliseconds with three decimals and in seconds with six. Both
// keep the full microsecond, and trailing zeros stay: 1000 gives 1.000 and 0.001000.
void TestCheckCycle::roundTripText_data()
{
    QTest::addColumn<qint64>("us");
    QTest::addColumn<QByteArray>("ms");
    QTest::addColumn<QByteArray>("s");
    QTest::newRow("zero") << qint64(0) << QByteArray("0.000") << QByteArray("0.000000");
    QTest::newRow("loopback") << qint64(42) << QByteArray("0.042") << QByteArray("0.000042");
    QTest::newRow("a millisecond") << qint64(1000) << QByteArray("1.000") << QByteArray("0.001000");
    QTest::newRow("ten seconds") << qint64(10000000) << QByteArray("10000.000") << QByteArray("10.000000");
    QTest::newRow("odd digits") << qint64(1523417) << QByteArray("1523.417") << QByteArray("1.523417");
}

void TestCheckCycle::roundTripText()
{
    QFETCH(qint64, us);
    QFETCH(QByteArray, ms);
    QFETCH(QByteArray, s);
    QCOMPARE(RoundTripText::milliseconds(ProbeOutcome::Duration(us)), ms);
    QCOMPARE(RoundTripText::seconds(ProbeOutcome::Duration(us)), s);
}

void TestCheckCycle::logAccumulatesWithCrLf()
{
    Fixture f;
    f.addTargets({{"same", false}, {"same", false}});
    const QString path = m_dir.filePath(QStringLiteral("accumulate.log"));
    {
        QFile existing(path);
        QVERIFY(existing.open(QIODevice::WriteOnly | QIODevice::Truncate));
        existing.write("older line\r\n");
    }
    f.list().m_nLogMode = CItemList::logAlways;
    f.list().m_strLogFile = QFile::encodeName(path);
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnPingNow();
    QVERIFY(f.waitForCycle(spy, 1));
    // The first cycle has to end before this call; a Ping Now during a running cycle would be held
    // back instead of starting at once.
    f.monitor->OnPingNow();
    QVERIFY(f.waitForCycle(spy, 2));
    const QByteArray line = "6/12/96 20:40:12, 0, \"same\", 1, 80\r\n";
    // Two targets in two cycles add four lines after the old one. Equal lines are not merged, and
    // the file is appended to and not replaced.
    QCOMPARE(readAll(path), "older line\r\n" + line + line + line + line);
    QCOMPARE(f.view.rows.size(), 4);
}

void TestCheckCycle::unopenableLogIsSkipped()
{
    Fixture f;
    f.addTargets({{"a", false}, {"b", true}});
    // A directory takes the place of the log file, so opening it for writing fails whatever rights
    // the test runs with.
    QDir(m_dir.path()).mkpath(QStringLiteral("logdir"));
    f.list().m_nLogMode = CItemList::logAlways;
    f.list().m_strLogFile = QFile::encodeName(m_dir.filePath(QStringLiteral("logdir")));
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnPingNow();
    QVERIFY(f.waitForCycle(spy));
    // The failed open must not end the cycle or raise a message box: both rows still arrive.
    QCOMPARE(f.view.rows, (QList<QPair<int, bool>>{{0, false}, {1, true}}));
    QCOMPARE(f.alertEvents(), QStringList());
}

void TestCheckCycle::logModeChangeDuringCycle()
{
    Fixture f;
    f.addTargets({{"first", false}, {"second", false}});
    // Holding the first probe makes sure that the mode changes after the cycle began and before
    // its first line is due.
    f.probe->gatedAddress = "first";
    const QString path = m_dir.filePath(QStringLiteral("change.log"));
    f.list().m_nLogMode = CItemList::logNever;
    f.list().m_strLogFile = QFile::encodeName(path);
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnPingNow();
    QVERIFY(f.probe->waitUntilGated());
    // The logging buttons stay enabled during a cycle.
    f.monitor->setLogMode(CItemList::logOnFailure);
    f.probe->release();
    QVERIFY(f.waitForCycle(spy));
    // The cycle began with logging off, yet both lines are there: the mode counts at the moment a
    // result is logged, not at the start of the cycle.
    QCOMPARE(readAll(path), QByteArray("6/12/96 20:40:12, 0, \"first\", 1, 80\r\n"
                                       "6/12/96 20:40:12, 0, \"second\", 1, 80\r\n"));
    QCOMPARE(f.list().m_nLogMode, qint32(CItemList::logOnFailure));
}

void TestCheckCycle::startRunsFirstCycleAtOnce()
{
    Fixture f;
    f.addTargets({{"a", true}});
    f.list().m_nPeriod = 1;
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    // Starting only sets a timer of 1 ms, so the first cycle begins with a timer expiry like every
    // later timed one. The real period is set when that cycle has ended.
    f.monitor->OnStart();
    QVERIFY(f.monitor->isRunning());
    QCOMPARE(f.monitor->timerId(), 1u);
    QCOMPARE(f.timer.intervals, QList<quint64>({1}));
    f.timer.advance(1);
    QVERIFY(f.waitForCycle(spy, 1));
    QCOMPARE(f.timer.intervals, QList<quint64>({1, 60000}));
    // The cycle takes no virtual time, so the clock still stands at 1 when the minute is added.
    QCOMPARE(f.timer.due(), quint64(1 + 60000));

    // One millisecond short of the period nothing may be probed; the next single step starts the
    // second cycle.
    f.timer.advance(59999);
    QCOMPARE(f.probe->calls().size(), 1);
    f.timer.advance(1);
    QVERIFY(f.waitForCycle(spy, 2));
    QCOMPARE(f.probe->calls().size(), 2);
    QVERIFY(f.monitor->isRunning());
    QCOMPARE(f.alertEvents().filter(QStringLiteral("message")), QStringList());
}

// The period is in minutes, so 15 gives 15 * 60000 = 900000. The largest 32-bit value is
// 4294967295: 71582 minutes stay below it and 71583 exceed it. Held in 32 bits, the latter would
// wrap to 12704 ms, about 13 seconds. A period below 1 counts as one minute.
void TestCheckCycle::periodInterval_data()
{
    QTest::addColumn<qint32>("period");
    QTest::addColumn<quint64>("interval");
    QTest::newRow("15") << qint32(15) << quint64(900000);
    QTest::newRow("71582, the last that fits 32 bits") << qint32(71582) << quint64(4294920000ull);
    QTest::newRow("71583") << qint32(71583) << quint64(4294980000ull);
    QTest::newRow("100000") << qint32(100000) << quint64(6000000000ull);
    QTest::newRow("0 from a file") << qint32(0) << quint64(60000);
    QTest::newRow("negative from a file") << qint32(-5) << quint64(60000);
}

void TestCheckCycle::periodInterval()
{
    QFETCH(qint32, period);
    QFETCH(quint64, interval);
    Fixture f;
    f.list().m_nPeriod = period;
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnStart();
    f.timer.advance(1);
    QVERIFY(f.waitForCycle(spy));
    QCOMPARE(f.timer.intervals.last(), interval);
    // The next cycle comes exactly then, not at a wrapped-around time.
    f.timer.advance(interval - 1);
    // Still the first cycle alone, one millisecond before the next is due.
    QCOMPARE(spy.count(), 1);
    f.timer.advance(1);
    QVERIFY(f.waitForCycle(spy, 2));
}

// The order is message box, sound, command and then the timer for the next cycle. An empty sound
// or command means that alert is off. The timer is 900000 because the test leaves the period at
// its default of 15 minutes.
void TestCheckCycle::alertsInOrder_data()
{
    QTest::addColumn<bool>("popup");
    QTest::addColumn<QByteArray>("sound");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QStringList>("expected");
    const QString timer = QStringLiteral("timer 900000");
    QTest::newRow("all three") << true << QByteArray("/s/alert.wav") << QByteArray("notify \"down\"")
                               << QStringList{failure, "sound /s/alert.wav", "command notify \"down\"", timer};
    QTest::newRow("popup only") << true << QByteArray() << QByteArray() << QStringList{failure, timer};
    QTest::newRow("sound and command") << false << QByteArray("x.wav") << QByteArray("cmd")
                                       << QStringList{"sound x.wav", "command cmd", timer};
    QTest::newRow("none") << false << QByteArray() << QByteArray() << QStringList{timer};
    // The alerts get the texts the window shows, made from the same bytes.
    const QByteArray sound = "/s/caf\xe9.wav";
    const QByteArray command = "notify \xc3\xa9t\xe9";
    // The bytes are not all valid UTF-8, so the expected texts come from the same decoder instead
    // of being spelled out.
    QTest::newRow("8-bit sound and command")
        << false << sound << command
        << QStringList{"sound " + ByteText::decode(sound), "command " + ByteText::decode(command), timer};
}

void TestCheckCycle::alertsInOrder()
{
    QFETCH(bool, popup);
    QFETCH(QByteArray, sound);
    QFETCH(QByteArray, command);
    QFETCH(QStringList, expected);
    Fixture f;
    f.addTargets({{"up", true}, {"down", false}});
    f.list().m_bPopupAlert = popup;
    f.list().m_strSoundFile = sound;
    f.list().m_strExecuteCommand = command;
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnStart();
    f.timer.advance(1);
    QVERIFY(f.waitForCycle(spy));
    // The 1 ms timer set by OnStart() comes before the rows' expected events, so it is added here
    // once for all rows.
    QCOMPARE(f.alertEvents(), QStringList{"timer 1"} + expected);
    // The signal carries the result of the cycle, which is false as soon as one target failed.
    QCOMPARE(spy.first().first().toBool(), false);
}

void TestCheckCycle::successfulOrEmptyTimedCycleRaisesNoAlert_data()
{
    QTest::addColumn<bool>("empty");
    QTest::newRow("all succeed") << false;
    QTest::newRow("empty list") << true;
}

// All three alerts are armed: sound and command are set here, and the message box is on by
// default, as stopDuringTimedCycle() shows. What keeps them quiet is the result alone.
void TestCheckCycle::successfulOrEmptyTimedCycleRaisesNoAlert()
{
    QFETCH(bool, empty);
    Fixture f;
    if (!empty)
        f.addTargets({{"a", true}, {"b", true}});
    f.list().m_strSoundFile = "s.wav";
    f.list().m_strExecuteCommand = "cmd";
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnStart();
    f.timer.advance(1);
    QVERIFY(f.waitForCycle(spy));
    QCOMPARE(spy.first().first().toBool(), true);
    QCOMPARE(f.alertEvents(), QStringList({"timer 1", "timer 900000"}));
}

void TestCheckCycle::popupDelaysSchedule()
{
    Fixture f;
    f.addTargets({{"down", false}});
    f.list().m_nPeriod = 1;
    // While the box is open, virtual time passes; the period counts from its
    // dismissal.
    f.messages.onShow = [&f] { f.timer.advance(5000); };
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnStart();
    f.timer.advance(1);
    QVERIFY(f.waitForCycle(spy));
    // The timer is set after the alerts, so the five seconds the box was open are added: 1 + 5000
    // + 60000 = 65001. Set before the box, it would be due at 60001.
    QCOMPARE(f.timer.due(), quint64(1 + 5000 + 60000));
    QVERIFY(f.timer.isPending());
}

// A manual cycle fills rows and log like a timed one but raises none of the three alerts, although
// the only target fails and all are armed.
void TestCheckCycle::pingNowNeverAlerts()
{
    Fixture f;
    f.addTargets({{"down", false}});
    f.list().m_strSoundFile = "s.wav";
    f.list().m_strExecuteCommand = "cmd";
    const QString path = m_dir.filePath(QStringLiteral("ping.log"));
    QFile::remove(path);
    f.list().m_nLogMode = CItemList::logOnFailure;
    f.list().m_strLogFile = QFile::encodeName(path);
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnPingNow();
    // A manual cycle counts as running too, from the call until the cycle ends, even with no timer
    // set.
    QVERIFY(f.monitor->isRunning());
    QVERIFY(f.waitForCycle(spy));
    QVERIFY(!f.monitor->isRunning());
    QCOMPARE(f.view.rows, (QList<QPair<int, bool>>{{0, false}}));
    QCOMPARE(readAll(path), QByteArray("6/12/96 20:40:12, 0, \"down\", 1, 80\r\n"));
    QCOMPARE(f.alertEvents(), QStringList());
    // The running state changed twice, on and off again, and the controls have to follow both
    // times.
    QVERIFY(f.view.controlUpdates >= 2);
}

void TestCheckCycle::pingNowKeepsTimer()
{
    Fixture f;
    f.addTargets({{"down", false}});
    // With the box off, the failed timed cycle leaves nothing but its timer behind.
    f.list().m_bPopupAlert = 0;
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnStart();
    f.timer.advance(1);
    QVERIFY(f.waitForCycle(spy, 1));
    const quint64 due = f.timer.due();
    f.timer.advance(30000);
    f.monitor->OnPingNow();
    QVERIFY(f.waitForCycle(spy, 2));
    // The timer was due at 1 + 900000 = 900001. The manual cycle in between neither moves it nor
    // sets another, as the list of intervals also shows.
    QCOMPARE(f.timer.due(), due);
    QCOMPARE(f.timer.intervals, QList<quint64>({1, 900000}));
    QVERIFY(f.monitor->isRunning());
}

void TestCheckCycle::stopDuringTimedCycle()
{
    Fixture f;
    f.addTargets({{"down", false}});
    // The gate keeps the timed cycle open, so that OnStop() is called while its only probe is
    // still under way.
    f.probe->gatedAddress = "down";
    f.list().m_strExecuteCommand = "cmd";
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnStart();
    f.timer.advance(1);
    QVERIFY(f.probe->waitUntilGated());
    f.monitor->OnStop();
    // The cycle runs to its end; editing stays locked until then.
    QVERIFY(f.monitor->isRunning());
    f.probe->release();
    QVERIFY(f.waitForCycle(spy));
    // Stopping does not cancel the alerts of the cycle already under way. What is missing at the
    // end is the timer entry: no further cycle is scheduled, and the timer id goes back to 0.
    QCOMPARE(f.alertEvents(), QStringList({"timer 1", failure, "command cmd"}));
    QVERIFY(!f.monitor->isRunning());
    QVERIFY(!f.timer.isPending());
    QCOMPARE(f.monitor->timerId(), 0u);
}

void TestCheckCycle::stopDuringPingWhileMonitoring()
{
    Fixture f;
    f.addTargets({{"up", true}});
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnStart();
    f.timer.advance(1);
    QVERIFY(f.waitForCycle(spy, 1));
    // The gate is set only now, so that the first, timed cycle runs through unhindered and the
    // manual one is held.
    f.probe->gatedAddress = "up";
    f.monitor->OnPingNow();
    QVERIFY(f.probe->waitUntilGated());
    f.monitor->OnStop();
    f.probe->release();
    QVERIFY(f.waitForCycle(spy, 2));
    // Monitoring stays off: the end of the Ping Now cycle does not bring
    // back the running state it began in.
    QVERIFY(!f.monitor->isRunning());
    QVERIFY(!f.timer.isPending());
}

// The program ends while the failure message is up: the sound and the
// command that would follow are not raised, and nothing is scheduled.
void TestCheckCycle::shutDownDuringPopupRaisesNoMoreAlerts()
{
    // The box's hook calls shutDown() while the monitor is in the middle of raising its alerts, so
    // the monitor has to look at its state again after the box returns, before the sound and the
    // command.
    Fixture f;
    f.addTargets({{"down", false}});
    f.list().m_strSoundFile = "s.wav";
    f.list().m_strExecuteCommand = "cmd";
    f.messages.onShow = [&f] { f.monitor->shutDown(); };
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnStart();
    f.timer.advance(1);
    // cycleFinished is still emitted after a shutdown, and waiting for it proves that the cycle
    // came to its end.
    QVERIFY(f.waitForCycle(spy));
    QCOMPARE(f.alertEvents(), QStringList({"timer 1", failure}));
    QVERIFY(!f.monitor->isRunning());
    QVERIFY(!f.timer.isPending());
    QCOMPARE(f.monitor->timerId(), 0u);
}

// Ended during a cycle, with a Ping Now held back: the cycle's end raises
// no alert and starts nothing more.
void TestCheckCycle::shutDownDuringCycleRaisesNothing()
{
    Fixture f;
    f.addTargets({{"down", false}});
    f.probe->gatedAddress = "down";
    f.list().m_strExecuteCommand = "cmd";
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnStart();
    f.timer.advance(1);
    QVERIFY(f.probe->waitUntilGated());
    // This request is held back because a cycle is running; the shutdown that follows has to drop
    // it.
    f.monitor->OnPingNow();
    f.monitor->shutDown();
    f.probe->release();
    QVERIFY(f.waitForCycle(spy));
    QCOMPARE(f.alertEvents(), QStringList{"timer 1"});
    // One probe in all: the manual cycle that was held back did not run.
    QCOMPARE(f.probe->calls().size(), 1);
    QVERIFY(!f.monitor->isRunning());
    QVERIFY(!f.timer.isPending());
}

void TestCheckCycle::timerExpiryDuringPingWaits()
{
    Fixture f;
    f.addTargets({{"a", true}, {"b", true}});
    f.probe->gatedAddress = "a";
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnStart();
    // Monitoring is on, but its 1 ms timer has not expired yet, so the manual cycle begins first.
    f.monitor->OnPingNow();
    QVERIFY(f.probe->waitUntilGated());
    f.timer.advance(1); // expires during the Ping Now cycle
    // The expired timer is not set again at once: nothing is pending until the timed cycle that it
    // asked for has run.
    QVERIFY(!f.timer.isPending());
    QCOMPARE(f.probe->calls().size(), 1);
    f.probe->release();
    QVERIFY(f.waitForCycle(spy, 1));
    f.probe->release(); // the timed cycle's own probe of "a"
    QVERIFY(f.waitForCycle(spy, 2));
    // The two cycles follow each other and do not mix, so the second "a" comes after the first
    // "b".
    QCOMPARE(f.probe->calls(), (QList<QByteArray>{"a", "b", "a", "b"}));
    QCOMPARE(f.probe->maxConcurrent(), 1);
    QCOMPARE(f.view.rows.size(), 4);
    // Only the end of the timed cycle sets the period; the end of the manual one adds no interval.
    QCOMPARE(f.timer.intervals, QList<quint64>({1, 900000}));
}

void TestCheckCycle::pingNowDuringTimedCycleWaits()
{
    Fixture f;
    f.addTargets({{"a", true}});
    f.probe->gatedAddress = "a";
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnStart();
    f.timer.advance(1);
    QVERIFY(f.probe->waitUntilGated());
    f.monitor->OnPingNow();
    f.monitor->OnPingNow(); // held back once, not twice
    QCOMPARE(f.probe->calls().size(), 1);
    f.probe->release();
    QVERIFY(f.waitForCycle(spy, 1));
    // The gate closes again for each probe of "a", so the held-back cycle needs a release of its
    // own.
    f.probe->release();
    QVERIFY(f.waitForCycle(spy, 2));
    // Gives a third cycle 200 ms to show up. It must not, since the two requests made during the
    // cycle count as one.
    QVERIFY(!spy.wait(200));
    QCOMPARE(f.probe->calls().size(), 2);
    QCOMPARE(f.probe->maxConcurrent(), 1);
    QVERIFY(f.monitor->isRunning());
    QVERIFY(f.timer.isPending());
}

void TestCheckCycle::otherTimerIdIgnored()
{
    Fixture f;
    // OnTimer() returns false for an id that is not the current one. Before the start no timer is
    // set, so even 1 is refused.
    QVERIFY(!f.monitor->OnTimer(1)); // nothing pending
    f.monitor->OnStart();
    // The current id is 1. An expiry with another id must neither start a cycle nor disturb the
    // pending timer.
    QVERIFY(!f.monitor->OnTimer(2));
    QVERIFY(f.timer.isPending());
    QCOMPARE(f.probe->calls().size(), 0);
}

void TestCheckCycle::destroyedDuringCycle()
{
    Fixture f;
    f.addTargets({{"a", true}, {"b", true}});
    f.probe->gatedAddress = "a";
    f.monitor->OnPingNow();
    QVERIFY(f.probe->waitUntilGated());
    // The gate opens only after this line and on this same thread, so the destructor must not wait
    // for the probe under way: that would block for good.
    f.monitor.reset();
    f.probe->release();
    // The worker stops without writing rows into the gone window.
    QTest::qWait(100);
    QCOMPARE(f.view.rows.size(), 0);
    // Only "a" was probed: the worker finds the monitor gone when that probe returns and does not
    // go on to "b".
    QCOMPARE(f.probe->calls().size(), 1);
}

void TestCheckCycle::qtTimerStepsLongIntervals()
{
    // Intervals beyond one QTimer run are waited out in steps; here the step
    // is lowered to 10 ms so a 45 ms interval takes several.
    QtPeriodTimer timer(nullptr, 10);
    QElapsedTimer clock;
    QList<qint64> firedAt;
    timer.setHandler([&](quint32 id) {
        QCOMPARE(id, 1u);
        firedAt << clock.elapsed();
    });
    clock.start();
    // With steps of 10 ms, 45 ms take four full steps and a last one of 5. The handler must hear
    // of the final one only.
    QCOMPARE(timer.setTimer(45), 1u);
    // Periodic until killed; never before the interval has passed.
    QTRY_VERIFY_WITH_TIMEOUT(firedAt.size() >= 2, 5000);
    timer.killTimer(1);
    // A reading of 44 is accepted, one millisecond under the interval. One step cut from the wait
    // would give about 35 and fail.
    QVERIFY2(firedAt[0] >= 44, qPrintable(QString::number(firedAt[0])));
    QVERIFY2(firedAt[1] - firedAt[0] >= 44, qPrintable(QString::number(firedAt[1] - firedAt[0])));
    // The count is taken after the kill; the 100 ms that follow would hold two more expiries if
    // the timer were still alive.
    const qsizetype afterKill = firedAt.size();
    QTest::qWait(100);
    QCOMPARE(firedAt.size(), afterKill);
}

// Each row gets its outcome with the round-trip time, and the monitor keeps
// the last outcome of every target until the target changes or the list is
// replaced; a target added after the cycle has none.
void TestCheckCycle::outcomesKeptPerTarget()
{
    Fixture f;
    f.addTargets({{"a", true}, {"b", false}, {"c", true}});
    f.probe->rttUs.insert("a", 1500);
    f.probe->rttUs.insert("c", 42);
    // A null pointer means that there is no outcome, here because no cycle has run yet.
    QVERIFY(!f.monitor->lastOutcome(f.list().at(0)));
    QSignalSpy cycles(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnPingNow();
    QVERIFY(f.waitForCycle(cycles));
    // The failed row shows as -1 because its outcome has no round-trip time.
    QCOMPARE(f.view.rtts, QList<qint64>({1500, -1, 42}));

    const ProbeOutcome *a = f.monitor->lastOutcome(f.list().at(0));
    QVERIFY(a && a->ok && a->rtt == ProbeOutcome::Duration(1500));
    const ProbeOutcome *b = f.monitor->lastOutcome(f.list().at(1));
    QVERIFY(b && !b->ok && !b->rtt);

    f.list().append(target(CItem::kindConnect, "d"));
    QVERIFY(!f.monitor->lastOutcome(f.list().at(3)));
    // The old outcome belongs to port 80; once the port is 81, it says nothing about this target
    // any more.
    f.list().at(0).m_nPort = 81;
    QVERIFY(!f.monitor->lastOutcome(f.list().at(0)));
    // Removing "b" moves "c" from index 2 to 1. Its 42 microseconds move with it, so outcomes
    // follow the target and not the row number.
    f.list().remove(&f.list().at(1));
    QVERIFY(f.monitor->lastOutcome(f.list().at(1)));
    QCOMPARE(f.monitor->lastOutcome(f.list().at(1))->rtt, ProbeOutcome::Duration(42));

    f.monitor->forgetResults();
    QVERIFY(!f.monitor->lastOutcome(f.list().at(1)));
}

void TestCheckCycle::failuresInARow_data()
{
    QTest::addColumn<qint32>("alertAfter");
    QTest::addColumn<bool>("notifyRecovery");
    QTest::addColumn<qint32>("clearAfter");
    // One letter per timed cycle: S success, F failure, E not checked here
    // (a local error, which is no failure of the target's).
    QTest::addColumn<QString>("results");
    QTest::addColumn<QString>("alerts");  // per cycle: A alerts, R recovery notice, . nothing
    QTest::newRow("1: every failed cycle, as always") << 1 << false << 1 << "FFSF" << "AA.A";
    QTest::newRow("1 with notices") << 1 << true << 1 << "FSSFS" << "AR.AR";
    // The count reaches 3 in the third cycle, and each further failure alerts again until a
    // success sets the count back to 0.
    QTest::newRow("3: from the third failure on") << 3 << false << 1 << "FFFFSFF" << "..AA...";
    QTest::newRow("3: a success starts the count again") << 3 << false << 1 << "FFSFFF" << ".....A";
    QTest::newRow("3: no notice for a failure never reported") << 3 << true << 1 << "FFSFFFS" << ".....AR";
    // The first answer after a reported failure gives the notice; the second is quiet, because the
    // target is no longer marked as failed.
    QTest::newRow("2 with notices") << 2 << true << 1 << "FFFSS" << ".AAR.";
    QTest::newRow("below 1 counts as 1") << 0 << false << 1 << "FSF" << "A.A";
    QTest::newRow("1: a check not made here alerts nothing") << 1 << false << 1 << "FEEF" << "A..A";
    // E leaves the count at 2, so the F after it is the third failure in a row. Had E counted, the
    // alert would have come one cycle earlier.
    QTest::newRow("3: a check not made here neither counts nor ends the count") << 3 << false << 1 << "FFEF" << "...A";
    QTest::newRow("a check not made here is no recovery") << 1 << true << 1 << "FES" << "A.R";
    // Raise after N, clear after M: a target that flaps does not alert, nor
    // give a notice for every answer.
    QTest::newRow("clear after 2: the second answer in a row") << 1 << true << 2 << "FSSF" << "A.RA";
    // After the alert, S F S never gives two answers in a row, and with a threshold of 1 the
    // failure in between alerts again. The notice comes with the fifth cycle.
    QTest::newRow("clear after 2: a failure between starts it again") << 1 << true << 2 << "FSFSSF" << "A.A.RA";
    QTest::newRow("2 and 2: alternating raises nothing") << 2 << true << 2 << "FSFSFSFS" << "........";
    // The second F alerts. After that each S sets the failure count back, so a lone F reaches only
    // 1 and stays quiet, and only the final SS clears the target.
    QTest::newRow("2 and 2: raised, then alternating clears nothing") << 2 << true << 2 << "FFSFSFSS"
                                                                     << ".A.....R";
    QTest::newRow("clear after 3 without notices") << 1 << false << 3 << "FSSS" << "A...";
    QTest::newRow("clear below 1 counts as 1") << 1 << true << 0 << "FS" << "AR";
}

// Timed cycles in virtual time: the alerts come once the target has failed
// N timed cycles in a row, and a recovery notice (when asked for) when a
// reported target answers again. The command gets the targets each time.
void TestCheckCycle::failuresInARow()
{
    QFETCH(qint32, alertAfter);
    QFETCH(bool, notifyRecovery);
    QFETCH(qint32, clearAfter);
    QFETCH(QString, results);
    QFETCH(QString, alerts);
    Fixture f;
    // The first target always answers. It must not show up in an alert, and its own count has to
    // stay at 0.
    f.addTargets({{"ok", true}, {"t", true}});
    f.list().m_nPeriod = 1;
    f.list().m_nAlertAfter = alertAfter;
    f.list().m_bNotifyRecovery = notifyRecovery;
    f.list().m_nClearAfter = clearAfter;
    f.list().m_strExecuteCommand = "cmd";
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnStart();
    QString seen;
    int streak = 0;
    for (int k = 0; k < results.size(); ++k) {
        const bool local = results[k] == QLatin1Char('E');
        // A local error does not make the cycle a failed one, so cycleFinished has to report true
        // for E as well.
        const bool ok = results[k] == QLatin1Char('S') || local;
        f.probe->results.insert("t", ok);
        if (local)
            f.probe->localErrors.insert("t", "Too many open files");
        else
            f.probe->localErrors.remove("t");
        // Events are cleared per cycle, so each letter is judged by what its own cycle raised.
        f.events.clear();
        const int commands = f.command.environments.size();
        // The first cycle is started by the 1 ms timer, the later ones by the period of one
        // minute.
        f.timer.advance(k == 0 ? 1 : 60000);
        QVERIFY(f.waitForCycle(spy, k + 1));
        QCOMPARE(spy.at(k).first().toBool(), ok);
        const QStringList events = f.alertEvents();
        if (events.contains(failure)) {
            seen += QLatin1Char('A');
            // The whole list is compared, so the order of box, command and timer is checked along
            // with the letter.
            QCOMPARE(events, QStringList({failure, "command cmd", "timer 60000"}));
            const auto &environment = f.command.environments.last();
            QCOMPARE(variable(environment, "HOLLERIX_FAILED"), QStringLiteral("t 80"));
            QCOMPARE(variable(environment, "HOLLERIX_FAILED_COUNT"), QStringLiteral("1"));
            QCOMPARE(f.messages.details.last(), QStringLiteral("t (port 80)"));
        } else if (events.contains(recovery)) {
            seen += QLatin1Char('R');
            QCOMPARE(events, QStringList({recovery, "command cmd", "timer 60000"}));
            const auto &environment = f.command.environments.last();
            // A notice sets the failure variables to nothing and 0 instead of leaving them out, so
            // a command can read the same names in both cases.
            QCOMPARE(variable(environment, "HOLLERIX_FAILED"), QString());
            QCOMPARE(variable(environment, "HOLLERIX_FAILED_COUNT"), QStringLiteral("0"));
            QCOMPARE(variable(environment, "HOLLERIX_RECOVERED"), QStringLiteral("t 80"));
            QCOMPARE(variable(environment, "HOLLERIX_RECOVERED_COUNT"), QStringLiteral("1"));
            QCOMPARE(f.messages.details.last(), QStringLiteral("t (port 80)"));
        } else {
            seen += QLatin1Char('.');
            QCOMPARE(events, QStringList{"timer 60000"});
            // A quiet cycle must not have run the command; the count was taken before the cycle
            // started.
            QCOMPARE(f.command.environments.size(), commands);
        }
        // The test keeps a count of its own beside the monitor's: S sets it to 0, F adds 1 and E
        // leaves it alone.
        if (!local)
            streak = ok ? 0 : streak + 1;
        QCOMPARE(f.monitor->failureStreak(f.list().at(1)), streak);
        QCOMPARE(f.monitor->failureStreak(f.list().at(0)), 0);
    }
    QCOMPARE(seen, alerts);
}

// Ping Now neither adds to a target's count of failed cycles nor ends it.
void TestCheckCycle::pingNowCountsForNoStreak()
{
    Fixture f;
    f.addTargets({{"t", false}});
    f.list().m_nPeriod = 1;
    f.list().m_nAlertAfter = 2;
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnStart();
    f.timer.advance(1);
    QVERIFY(f.waitForCycle(spy, 1));
    // The target now answers, which in a timed cycle would set the count back to 0.
    f.probe->results.insert("t", true);
    f.monitor->OnPingNow();
    QVERIFY(f.waitForCycle(spy, 2));
    f.monitor->OnPingNow();
    f.probe->results.insert("t", false);
    QVERIFY(f.waitForCycle(spy, 3));
    // Still 1, from the timed cycle alone, after two manual ones.
    QCOMPARE(f.monitor->failureStreak(f.list().at(0)), 1);
    QVERIFY(!f.alertEvents().contains(failure));
    f.timer.advance(60000);
    QVERIFY(f.waitForCycle(spy, 4));
    // The second timed failure brings the count to the limit of 2, so the alert comes although
    // manual cycles lay between.
    QCOMPARE(f.monitor->failureStreak(f.list().at(0)), 2);
    QVERIFY(f.alertEvents().contains(failure));
}

// The message box lists the failed targets under its text, the command gets
// them one per line; an address cannot add a line to either.
void TestCheckCycle::alertSaysWhatFailed()
{
    Fixture f;
    // The port 7 must not appear in the alert, since an echo is listed as ICMP.
    f.list().append(target(CItem::kindIcmp, "127.0.0.1", 7));
    f.list().append(target(CItem::kindConnect, "up"));
    f.list().append(target(CItem::kindConnect, "[::1]:8080", 80));
    // The address has a newline, a backslash, a byte that is not UTF-8 and a valid two-byte
    // letter. Its stored port 65616 has 80 in the low 16 bits.
    f.list().append(target(CItem::kindConnect, QByteArray("h\nforged 1\\\xe9\xc3\xa9", 14), 65616));
    for (const auto &address : {QByteArray("127.0.0.1"), QByteArray("[::1]:8080"), f.list().at(3).m_strAddress})
        f.probe->results.insert(address, false);
    f.list().m_strExecuteCommand = "cmd";
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnStart();
    f.timer.advance(1);
    QVERIFY(f.waitForCycle(spy));
    QCOMPARE(f.alertEvents(), QStringList({"timer 1", failure, "command cmd", "timer 900000"}));
    // One entry, so a single box lists the three failed targets in list order and leaves out "up".
    // The newline in the last address is shown as \x0a, and its 8-bit bytes are decoded for
    // display.
    QCOMPARE(f.messages.details,
             QStringList{QStringLiteral("127.0.0.1 (ICMP)\n[::1]:8080 (port 8080)\n")
                         + ByteText::decode("h\\x0aforged 1\\\\\xe9\xc3\xa9") + QStringLiteral(" (port 80)")});
    const auto &environment = f.command.environments.last();
    // The command's text is valid UTF-8: the lone e9 is spelled \xe9, while c3 a9 stays a letter.
    // The box above shows the same byte decoded instead. Address and port are split by a blank,
    // with one target per line.
    QCOMPARE(variable(environment, "HOLLERIX_FAILED"),
             QString::fromUtf8("127.0.0.1 ICMP\n[::1]:8080 8080\nh\\x0aforged 1\\\\\\xe9\xc3\xa9 80"));
    QCOMPARE(variable(environment, "HOLLERIX_FAILED_COUNT"), QStringLiteral("3"));
    QCOMPARE(variable(environment, "HOLLERIX_FAILED_TRUNCATED"), QStringLiteral("0"));
    QCOMPARE(variable(environment, "HOLLERIX_RECOVERED"), QString());
    QCOMPARE(variable(environment, "HOLLERIX_RECOVERED_COUNT"), QStringLiteral("0"));
}

// A target edited between cycles counts from nothing again.
void TestCheckCycle::editedTargetStartsAgain()
{
    Fixture f;
    f.addTargets({{"t", false}});
    f.list().m_nPeriod = 1;
    f.list().m_nAlertAfter = 2;
    QSignalSpy spy(f.monitor.get(), &Monitor::cycleFinished);
    f.monitor->OnStart();
    f.timer.advance(1);
    QVERIFY(f.waitForCycle(spy, 1));
    QCOMPARE(f.monitor->failureStreak(f.list().at(0)), 1);
    // With another port it is another target, so the failure counted for the old one no longer
    // applies.
    f.list().at(0).m_nPort = 81;
    QCOMPARE(f.monitor->failureStreak(f.list().at(0)), 0);
    f.timer.advance(60000);
    QVERIFY(f.waitForCycle(spy, 2));
    // The second failed cycle counts as the first for the edited target, which stays under the
    // limit of 2 and alerts nobody.
    QCOMPARE(f.monitor->failureStreak(f.list().at(0)), 1);
    QVERIFY(!f.alertEvents().contains(failure));
}

// A log left running stays under its limit: the line that would take it
// past the limit moves the file to ".1" first; without a limit every line
// stays, as before.
void TestCheckCycle::logSizeLimitMovesTheLogAside()
{
    const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("limited.log")));
    const QByteArray line(98, 'x'); // 100 bytes with CR LF
    // Ten lines of 100 bytes fill the limit of 1000 exactly, and that is still allowed: the file
    // moves only for a line that would go past it.
    for (int i = 0; i < 10; ++i)
        QVERIFY(CheckLog::appendLine(path, line, 1000));
    QCOMPARE(readAll(QString::fromLocal8Bit(path)), (line + "\r\n").repeated(10));
    QVERIFY(!QFile::exists(QString::fromLocal8Bit(path + ".1")));
    QVERIFY(CheckLog::appendLine(path, line, 1000));
    // The full log moves as a whole, and the new file begins with the line that did not fit, so no
    // line is lost or split.
    QCOMPARE(readAll(QString::fromLocal8Bit(path + ".1")), (line + "\r\n").repeated(10));
    QCOMPARE(readAll(QString::fromLocal8Bit(path)), line + "\r\n");

    const QByteArray unlimited = QFile::encodeName(m_dir.filePath(QStringLiteral("unlimited.log")));
    // A limit of 0 means none: 50 lines make 5000 bytes in one file, and no ".1" appears.
    for (int i = 0; i < 50; ++i)
        QVERIFY(CheckLog::appendLine(unlimited, line, 0));
    QCOMPARE(readAll(QString::fromLocal8Bit(unlimited)), (line + "\r\n").repeated(50));
    QVERIFY(!QFile::exists(QString::fromLocal8Bit(unlimited + ".1")));
}

// The value is in KiB. A text that is no number, or a negative one, falls back to the default of
// 4096 KiB and not to "no limit", which only a plain 0 gives.
void TestCheckCycle::logSizeLimitSetting_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("set");
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("unset: 4 MiB") << QByteArray() << false << qint64(4096 * 1024);
    QTest::newRow("0: no limit") << QByteArray("0") << true << qint64(0);
    QTest::newRow("64 KiB") << QByteArray("64") << true << qint64(64 * 1024);
    QTest::newRow("not a number: 4 MiB") << QByteArray("lots") << true << qint64(4096 * 1024);
    QTest::newRow("negative: 4 MiB") << QByteArray("-1") << true << qint64(4096 * 1024);
}

void TestCheckCycle::logSizeLimitSetting()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, set);
    QFETCH(qint64, bytes);
    // A null pointer stands for an unset value. The flag is needed because constData() of an empty
    // array points to an empty string and is not null.
    QCOMPARE(CheckLog::sizeLimitFrom(set ? value.constData() : nullptr), bytes);
}

// No display is needed, as box, sound and view are fakes. The core application created here still
// provides the event loop that hands the worker's results over.
QTEST_GUILESS_MAIN(TestCheckCycle)
#include "tst_checkcycle.moc"
