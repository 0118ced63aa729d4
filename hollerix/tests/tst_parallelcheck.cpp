// Checking with several probes in flight gives what checking one target after
// another gives: the same --check output and exit code, the same rows, log
// lines and alerts, for lists with silent targets anywhere. The probes here
// take their time in virtual time, so a silent target's 10-second time-out
// costs nothing.
#include "MonitorFakes.h"
#include "RecordingMessageBox.h"

#include "engine/CItemList.h"
#include "engine/CycleRunner.h"
#include "engine/ListArchive.h"
#include "engine/Monitor.h"
#include "engine/ProbeSession.h"
#include "ui/CheckCommand.h"
#include "ui/CheckOptions.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

std::tm fixedTime()
{
    std::tm t{};
    t.tm_year = 96;
    t.tm_mon = 5;
    t.tm_mday = 12;
    t.tm_hour = 20;
    t.tm_min = 40;
    t.tm_sec = 12;
    return t;
}

// Each address stands for what the target does: "good" answers and
// "closed" refuses, both within a millisecond or at once ("fast" prefix);
// "silent" never answers and fails when the echo's 10 s are up.
struct Behaviour
{
    bool ok;
    quint64 ms;
};

Behaviour behaviourOf(const QByteArray &address)
{
    const bool fast = address.startsWith("fast-");
    const QByteArray kind = fast ? address.mid(5) : address;
    if (kind.startsWith("silent"))
        return {false, 10000};
    return {kind.startsWith("good"), fast ? 0u : 1u};
}

// A probe in virtual time. Its session keeps the probes begun in flight and
// ends them when their time has come; wait() moves the clock to the next
// end. Used on one thread at a time (the cycle's).
class VirtualProbe final : public ITargetProbe
{
public:
    bool check(const CItem &item) override { return behaviourOf(item.m_strAddress).ok; }
    ProbeOutcome probe(const CItem &) override { return ProbeOutcome::failure(); } // sessions only
    std::unique_ptr<ProbeSession> openSession() override;

    // Of the last session: the virtual time it took, the most probes in
    // flight at once, the waits that blocked.
    std::atomic<quint64> elapsed{0};
    std::atomic<int> maxInFlight{0};
    std::atomic<int> blockingWaits{0};
    // Runs at each blocking wait, after the session's beforeBlocking.
    std::function<void()> onBlock;
};

class VirtualSession final : public ProbeSession
{
public:
    explicit VirtualSession(VirtualProbe &probe)
        : m_probe(probe)
    {
        m_probe.elapsed = 0;
        m_probe.maxInFlight = 0;
        m_probe.blockingWaits = 0;
    }

    void begin(size_t index, const CItem &item) override
    {
        // "local...": the probe cannot be made here at all.
        if (item.m_strAddress.startsWith("local")) {
            finish(index, ProbeOutcome::localFailure("Too many open files"));
            return;
        }
        const Behaviour b = behaviourOf(item.m_strAddress);
        if (b.ms == 0) {
            finish(index, outcomeOf(b));
            return;
        }
        m_pending.push_back({index, m_now, m_now + b.ms, b.ok});
        m_probe.maxInFlight = std::max(m_probe.maxInFlight.load(), int(m_pending.size()));
    }

    void wait(const std::function<void()> &beforeBlocking) override
    {
        if (m_pending.empty())
            return;
        const auto next = std::min_element(m_pending.begin(), m_pending.end(),
                                           [](const Pending &a, const Pending &b) { return a.due < b.due; });
        if (next->due > m_now) {
            ++m_probe.blockingWaits;
            if (beforeBlocking)
                beforeBlocking();
            if (m_probe.onBlock)
                m_probe.onBlock();
            m_now = next->due;
            m_probe.elapsed = m_now;
        }
        // Those due end in the order they were begun, not in list order.
        std::vector<Pending> due;
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->due <= m_now) {
                due.push_back(*it);
                it = m_pending.erase(it);
            } else {
                ++it;
            }
        }
        std::reverse(due.begin(), due.end());
        for (const Pending &p : due)
            finish(p.index, outcomeOf({p.ok, p.due - p.begun}));
    }

private:
    struct Pending
    {
        size_t index;
        quint64 begun;
        quint64 due;
        bool ok;
    };

    // A success takes its time in virtual milliseconds as its round trip.
    static ProbeOutcome outcomeOf(const Behaviour &b)
    {
        if (b.ok)
            return ProbeOutcome::success(ProbeOutcome::Duration(qint64(b.ms) * 1000 + 7));
        // A closed port refuses; a silent host times out.
        return ProbeOutcome::failure(b.ms >= 10000 ? ProbeOutcome::Reason::Timeout : ProbeOutcome::Reason::Refused);
    }
    VirtualProbe &m_probe;
    std::vector<Pending> m_pending;
    quint64 m_now = 0;
};

std::unique_ptr<ProbeSession> VirtualProbe::openSession()
{
    return std::make_unique<VirtualSession>(*this);
}

CItemList makeList(const QList<QByteArray> &addresses, const QByteArray &logFile)
{
    CItemList list;
    for (int i = 0; i < addresses.size(); ++i) {
        CItem item;
        // Both kinds, alternating: the runner treats them alike.
        item.m_nKind = i % 2 ? CItem::kindIcmp : CItem::kindConnect;
        item.m_strAddress = addresses.at(i);
        item.m_nPort = 1000 + i;
        list.append(item);
    }
    list.m_nLogMode = CItemList::logAlways;
    list.m_strLogFile = logFile;
    list.m_bLogRtt = 1;
    list.m_strSoundFile = "alert.wav";
    list.m_strExecuteCommand = "notify down";
    return list;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What one way of checking produced.
struct Outcome
{
    QByteArray output;
    int exitCode = -1;
    QByteArray log;
    QList<QPair<int, bool>> rows;
    QList<qint64> rtts;
    QStringList events;
    bool allSucceeded = false;
    quint64 elapsed = 0;
    int maxInFlight = 0;
};

// Captures what --check writes, through a FILE like stdout.
class MemoryStream
{
public:
    MemoryStream() { m_file = ::open_memstream(&m_data, &m_size); }
    ~MemoryStream()
    {
        if (m_file)
            std::fclose(m_file);
        std::free(m_data);
    }
    std::FILE *file() const { return m_file; }
    // What has reached the stream so far (flushed).
    QByteArray flushed() const { return QByteArray(m_data, qsizetype(m_size)); }

private:
    char *m_data = nullptr;
    size_t m_size = 0;
    std::FILE *m_file = nullptr;
};

} // namespace

class TestParallelCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sameAsOneAtATime_data();
    void sameAsOneAtATime();
    void outputFlushedOnlyWhenWaiting();
    void localErrors_data();
    void localErrors();
    void parallelArguments_data();
    void parallelArguments();
    void listSettingUsed_data();
    void listSettingUsed();

private:
    Outcome checkCommand(const QList<QByteArray> &addresses, int parallel, const QString &tag,
                         CheckOptions::Format format = CheckOptions::Format::Text);
    Outcome timedCycle(const QList<QByteArray> &addresses, int parallel, const QString &tag);

    QTemporaryDir m_dir;
};

void TestParallelCheck::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

Outcome TestParallelCheck::checkCommand(const QList<QByteArray> &addresses, int parallel, const QString &tag,
                                        CheckOptions::Format format)
{
    Outcome result;
    const QString log = m_dir.filePath(QStringLiteral("command-%1-%2.log").arg(tag).arg(parallel));
    const QString path = m_dir.filePath(QStringLiteral("command-%1-%2.hxl").arg(tag).arg(parallel));
    QFile::remove(log);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return result;
    file.write(*ListArchive::write(makeList(addresses, QFile::encodeName(log))));
    file.close();

    VirtualProbe probe;
    MemoryStream out;
    CheckOptions options;
    options.path = path;
    options.parallel = parallel;
    options.format = format;
    result.exitCode = CheckCommand::run(options, probe, out.file(), &fixedTime);
    result.output = out.flushed();
    result.log = readAll(log);
    result.elapsed = probe.elapsed;
    result.maxInFlight = probe.maxInFlight;
    return result;
}

Outcome TestParallelCheck::timedCycle(const QList<QByteArray> &addresses, int parallel, const QString &tag)
{
    Outcome result;
    const QString log = m_dir.filePath(QStringLiteral("cycle-%1-%2.log").arg(tag).arg(parallel));
    QFile::remove(log);
    auto probe = std::make_shared<VirtualProbe>();
    VirtualTimer timer(&result.events);
    RecordingMessageBox messages(&result.events);
    RecordingSound sound(&result.events);
    RecordingCommand command(&result.events);
    FakeView view;
    Monitor monitor({timer, messages, sound, command, view, probe, &fixedTime});
    monitor.list() = makeList(addresses, QFile::encodeName(log));
    monitor.setProbesInFlight(parallel);
    QSignalSpy spy(&monitor, &Monitor::cycleFinished);
    monitor.OnStart();
    timer.advance(1);
    if (!spy.wait(5000))
        return result;
    result.allSucceeded = spy.first().first().toBool();
    result.rows = view.rows;
    result.rtts = view.rtts;
    result.log = readAll(log);
    result.elapsed = probe->elapsed;
    result.maxInFlight = probe->maxInFlight;
    return result;
}

void TestParallelCheck::sameAsOneAtATime_data()
{
    QTest::addColumn<QList<QByteArray>>("addresses");
    QTest::addColumn<int>("parallel");
    using L = QList<QByteArray>;
    QTest::newRow("all good") << L{"good1", "good2", "good3", "good4", "good5", "good6", "good7"} << 4;
    QTest::newRow("all closed") << L{"closed1", "closed2", "closed3", "closed4", "closed5", "closed6"} << 4;
    QTest::newRow("silent at the start") << L{"silent", "good1", "closed1", "good2", "good3", "closed2"} << 4;
    QTest::newRow("silent in the middle") << L{"good1", "closed1", "good2", "silent", "good3", "closed2", "good4"} << 3;
    QTest::newRow("silent at the end") << L{"good1", "good2", "closed1", "good3", "good4", "silent"} << 4;
    QTest::newRow("silent everywhere") << L{"silent1", "good1", "silent2", "closed1", "good2", "silent3"} << 64;
    QTest::newRow("more in flight than targets") << L{"good1", "silent", "closed"} << 64;
    QTest::newRow("answers at once and later") << L{"fast-good1", "silent", "fast-closed", "good2", "fast-good3"} << 2;
    QTest::newRow("one target") << L{"silent"} << 8;
    QTest::newRow("empty list") << L{} << 8;
}

void TestParallelCheck::sameAsOneAtATime()
{
    QFETCH(QList<QByteArray>, addresses);
    QFETCH(int, parallel);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));

    const Outcome one = checkCommand(addresses, 1, tag);
    const Outcome many = checkCommand(addresses, parallel, tag);
    QCOMPARE(many.output, one.output);
    QCOMPARE(many.exitCode, one.exitCode);
    QCOMPARE(many.log, one.log);
    for (const auto format : {CheckOptions::Format::Json, CheckOptions::Format::OpenMetrics}) {
        const Outcome oneFormatted = checkCommand(addresses, 1, tag, format);
        const Outcome manyFormatted = checkCommand(addresses, parallel, tag, format);
        QCOMPARE(manyFormatted.output, oneFormatted.output);
        QCOMPARE(manyFormatted.exitCode, one.exitCode);
    }
    // The output is the list in its order, every target once.
    QCOMPARE(one.output.count('\n'), addresses.size());
    QCOMPARE(one.log.count('\n'), addresses.size());
    const bool anyFailed = std::any_of(addresses.begin(), addresses.end(),
                                       [](const QByteArray &a) { return !behaviourOf(a).ok; });
    QCOMPARE(one.exitCode, anyFailed ? 1 : 0);

    const Outcome cycleOne = timedCycle(addresses, 1, tag);
    const Outcome cycleMany = timedCycle(addresses, parallel, tag);
    QCOMPARE(cycleMany.rows, cycleOne.rows);
    QCOMPARE(cycleMany.rtts, cycleOne.rtts);
    QCOMPARE(cycleMany.log, cycleOne.log);
    QCOMPARE(cycleMany.events, cycleOne.events);
    QCOMPARE(cycleMany.allSucceeded, cycleOne.allSucceeded);
    QCOMPARE(cycleOne.log, one.log);
    QCOMPARE(cycleOne.allSucceeded, !anyFailed);
    QCOMPARE(cycleOne.rows.size(), addresses.size());
    for (int i = 0; i < cycleOne.rows.size(); ++i)
        QCOMPARE(cycleOne.rows.at(i), qMakePair(i, behaviourOf(addresses.at(i)).ok));
    if (anyFailed) {
        QCOMPARE(cycleOne.events.filter(QStringLiteral("message")).size(), 1);
        QVERIFY(cycleOne.events.contains(QStringLiteral("command notify down")));
    }

    // One at a time means one at a time, and the time is the sum of the
    // probes' times; in parallel the cycle costs about its longest probe.
    quint64 sum = 0;
    quint64 longest = 0;
    for (const QByteArray &a : addresses) {
        sum += behaviourOf(a).ms;
        longest = std::max(longest, behaviourOf(a).ms);
    }
    QVERIFY(one.maxInFlight <= 1);
    QCOMPARE(one.elapsed, sum);
    QVERIFY(many.maxInFlight <= parallel);
    QCOMPARE(cycleMany.maxInFlight, many.maxInFlight);
    QVERIFY2(many.elapsed <= longest + quint64(addresses.size() / 2),
             qPrintable(QStringLiteral("%1 ms for a longest probe of %2 ms").arg(many.elapsed).arg(longest)));
}

// Lines are written as they are committed but reach the stream only when the
// cycle is about to wait on a probe, and at the end: at the silent target's
// wait, exactly the lines before it are out.
void TestParallelCheck::outputFlushedOnlyWhenWaiting()
{
    const QList<QByteArray> addresses{"fast-good1", "fast-closed", "fast-good2", "silent", "fast-good3"};
    const QString path = m_dir.filePath(QStringLiteral("flush.hxl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(*ListArchive::write(makeList(addresses, QByteArray())));
    file.close();

    VirtualProbe probe;
    MemoryStream out;
    QList<QByteArray> seenAtWaits;
    probe.onBlock = [&] { seenAtWaits << out.flushed(); };
    CheckOptions options;
    options.path = path;
    QCOMPARE(CheckCommand::run(options, probe, out.file(), &fixedTime), 1);
    QCOMPARE(probe.blockingWaits.load(), 1);
    QCOMPARE(seenAtWaits, QList<QByteArray>({"fast-good1\t1000\tYes\n"
                                             "fast-closed\tICMP\tNo\trefused\n"
                                             "fast-good2\t1002\tYes\n"}));
    QCOMPARE(out.flushed(), seenAtWaits.first() + "silent\tICMP\tNo\ttimeout\nfast-good3\t1004\tYes\n");
}

void TestParallelCheck::parallelArguments_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("path"); // empty: refused
    QTest::addColumn<int>("parallel"); // 0: the list's setting
    QTest::newRow("the list's setting by default") << QStringList{"a.hxl"} << "a.hxl" << 0;
    QTest::newRow("--parallel N") << QStringList{"--parallel", "64", "a.hxl"} << "a.hxl" << 64;
    QTest::newRow("--parallel=N, a path with blanks") << QStringList{"--parallel=8", "a", "b.hxl"} << "a b.hxl" << 8;
    QTest::newRow("among the other options") << QStringList{"--no-log", "--parallel", "3", "--format=json", "a.hxl"}
                                             << "a.hxl" << 3;
    QTest::newRow("the most") << QStringList{"--parallel", "512", "a.hxl"} << "a.hxl" << 512;
    QTest::newRow("after the path it is the path") << QStringList{"a.hxl", "--parallel", "4"}
                                                   << "a.hxl --parallel 4" << 0;
    QTest::newRow("too many") << QStringList{"--parallel", "513", "a.hxl"} << QString() << 0;
    QTest::newRow("zero") << QStringList{"--parallel=0", "a.hxl"} << QString() << 0;
    QTest::newRow("not a number") << QStringList{"--parallel", "x", "a.hxl"} << QString() << 0;
    QTest::newRow("nothing after it") << QStringList{"--parallel"} << QString() << 0;
    QTest::newRow("no path") << QStringList{"--parallel", "4"} << QString() << 0;
}

void TestParallelCheck::parallelArguments()
{
    QFETCH(QStringList, words);
    QFETCH(QString, path);
    QFETCH(int, parallel);
    const CheckOptions options = CheckOptions::parse(words);
    QCOMPARE(options.error.isEmpty(), !path.isEmpty());
    if (!path.isEmpty()) {
        QCOMPARE(options.path, path);
        QCOMPARE(options.parallel, parallel);
    }
}

void TestParallelCheck::listSettingUsed_data()
{
    QTest::addColumn<qint32>("listSetting");
    QTest::addColumn<int>("parallel"); // --parallel; 0 when not given
    QTest::addColumn<int>("mostInFlight");
    QTest::newRow("one at a time, a new list's") << 1 << 0 << 1;
    QTest::newRow("the list's 8") << 8 << 0 << 8;
    QTest::newRow("--parallel over the list's") << 8 << 3 << 3;
    QTest::newRow("--parallel 1 over the list's") << 64 << 1 << 1;
    QTest::newRow("0 in a hand-made file: one at a time") << 0 << 0 << 1;
    QTest::newRow("below 0 too") << -7 << 0 << 1;
    QTest::newRow("beyond the most: the most") << std::numeric_limits<qint32>::max() << 0 << CycleRunner::maxInFlight;
}

// Without --parallel, --check keeps as many probes in flight as the list
// says, and a timed cycle always does; a count outside 1 to maxInFlight is
// brought to the nearest bound for the cycle and stays in the list as read.
void TestParallelCheck::listSettingUsed()
{
    QFETCH(qint32, listSetting);
    QFETCH(int, parallel);
    QFETCH(int, mostInFlight);
    // Silent targets stay in flight until their time-out: as many are in
    // flight at once as the cycle allows.
    QList<QByteArray> addresses;
    for (int i = 0; i < CycleRunner::maxInFlight + 8; ++i)
        addresses << "silent" + QByteArray::number(i);
    CItemList list = makeList(addresses, QByteArray());
    list.m_nProbesInFlight = listSetting;

    const QString path = m_dir.filePath(QStringLiteral("setting-%1.hxl").arg(QTest::currentDataTag()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(*ListArchive::write(list));
    file.close();
    VirtualProbe probe;
    MemoryStream out;
    CheckOptions options;
    options.path = path;
    options.parallel = parallel;
    QCOMPARE(CheckCommand::run(options, probe, out.file(), &fixedTime), 1);
    QCOMPARE(probe.maxInFlight.load(), mostInFlight);
    QCOMPARE(out.flushed().count('\n'), addresses.size());
    if (parallel != 0)
        return;

    auto cycleProbe = std::make_shared<VirtualProbe>();
    QStringList events;
    VirtualTimer timer(&events);
    RecordingMessageBox messages(&events);
    RecordingSound sound(&events);
    RecordingCommand command(&events);
    FakeView view;
    Monitor monitor({timer, messages, sound, command, view, cycleProbe, &fixedTime});
    monitor.list() = list;
    QCOMPARE(monitor.probesInFlight(), listSetting);
    QSignalSpy spy(&monitor, &Monitor::cycleFinished);
    monitor.OnStart();
    timer.advance(1);
    QVERIFY(spy.wait(5000));
    QCOMPARE(cycleProbe->maxInFlight.load(), mostInFlight);
    QCOMPARE(view.rows.size(), addresses.size());
    QCOMPARE(monitor.list().m_nProbesInFlight, listSetting);

    // The engine's setter is the list's setting.
    monitor.setProbesInFlight(5);
    QCOMPARE(monitor.list().m_nProbesInFlight, 5);
    QCOMPARE(monitor.probesInFlight(), 5);
}

void TestParallelCheck::localErrors_data()
{
    QTest::addColumn<QList<QByteArray>>("addresses");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("logLines");
    QTest::newRow("answers and failures: as always") << QList<QByteArray>{"good1", "closed"} << 1
                                                     << QByteArray("good1\t1000\tYes\nclosed\tICMP\tNo\trefused\n")
                                                     << 2;
    QTest::newRow("a check not made here") << QList<QByteArray>{"good1", "local1"} << 2
                                           << QByteArray("good1\t1000\tYes\nlocal1\tICMP\tError\tlocal-error\n")
                                           << 1;
    QTest::newRow("it wins over a failure") << QList<QByteArray>{"local1", "closed", "good2"} << 2
                                            << QByteArray("local1\t1000\tError\tlocal-error\n"
                                                          "closed\tICMP\tNo\trefused\ngood2\t1002\tYes\n")
                                            << 2;
}

// A probe that cannot be made here is no failure of its target: its line
// says so, --check exits 2 (over 1), and the log gets no line for it.
void TestParallelCheck::localErrors()
{
    QFETCH(QList<QByteArray>, addresses);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    QFETCH(int, logLines);
    for (const int parallel : {1, 8}) {
        const Outcome found = checkCommand(addresses, parallel, QStringLiteral("local%1").arg(QTest::currentDataTag()));
        QCOMPARE(found.exitCode, exitCode);
        QCOMPARE(found.output, output);
        QCOMPARE(int(found.log.count("\r\n")), logLines);
        QVERIFY(!found.log.contains("local1"));
    }
}

QTEST_GUILESS_MAIN(TestParallelCheck)
#include "tst_parallelcheck.moc"
