/*
 * Checks the event log by what it leaves on disk: exact bytes, permission bits and the older file
 * kept beside it, along with the message shown when a log is refused. QtTest calls init() before
 * each test and each data row, which gives it a fresh directory, scheduler and state. A test then
 * builds a VirtualClock on that scheduler and an EventLog on the clock and state, so stamps are
 * known in advance and whole files can be compared. Lines get in through WriteLog() or
 * startupReset(), and are read back from the file itself, not through the log.
 */
#include "common/ByteText.h"
#include "core/Records.h"
#include "core/TrackerState.h"
#include "fakes/VirtualScheduler.h"
#include "feedback/EventLog.h"

#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// A file that cannot be opened reads as empty, so a missing file and an empty one look alike;
// tests that need a file to be absent ask QFile::exists().
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// stat() follows links, so for a link this is the mode of its target. The mask keeps the set-id
// and sticky bits too, so comparing with 0600 also rules those out; the -1 of a failure matches no
// mode.
int fileMode(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}
} // namespace

class TestEventLog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void stamp_data();
    void stamp();
    void linesAreStampedAndAppended();
    void onlyOneTrailingLineFeedIsRemoved();
    void eightBitTextKeepsItsBytes();
    void controlCharactersCannotForgeALine_data();
    void controlCharactersCannotForgeALine();
    void onlyARegularFileIsTheLog_data();
    void onlyARegularFileIsTheLog();
    void olderLogIsMadeOwnerOnly_data();
    void olderLogIsMadeOwnerOnly();
    void stampFollowsLocaleChanges();
    void startupReset_data();
    void startupReset();
    void unwritableLogDoesNotStopTheCaller();
    void newLogIsOwnerOnly_data();
    void newLogIsOwnerOnly();
    void sizeLimitMovesTheLogToOneOlderFile();
    void noLimitKeepsEveryLine();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<VirtualScheduler> m_schedulerOwner;
    VirtualScheduler *m_scheduler = nullptr;
    // The logs are built on this object and are locals of the tests, so they are gone before
    // init() assigns a new state.
    TrackerState m_state;
};

void TestEventLog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_schedulerOwner = std::make_unique<VirtualScheduler>();
    m_scheduler = m_schedulerOwner.get();
    // Reset as a whole because the test object is shared: without this, the missing directory one
    // test sets would stay for the next.
    m_state = TrackerState();
    m_state.LogDirectory = m_dir->path();
}

// The locale decides the order of the date, the digits of the year and the 12 or 24 hour clock,
// while the slash between date and time is fixed. The British row keeps four digits of the year
// where the other two keep two.
void TestEventLog::stamp_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << "12/19/96/3:07:45 PM";
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "19.12.96/15:07:45";
    QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom) << "19/12/1996/15:07:45";
}

void TestEventLog::stamp()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);
    const QDateTime when(QDate(1996, 12, 19), QTime(15, 7, 45));
    QCOMPARE(EventLog::stamp(when, locale), expected);
}

void TestEventLog::linesAreStampedAndAppended()
{
    VirtualClock clock(*m_scheduler, QDateTime(QDate(1996, 12, 19), QTime(15, 7, 45)));
    EventLog log(clock, m_state);
    log.WriteLog(QStringLiteral("Kestrix started"));
    // Two seconds in milliseconds, which moves the stamp from 3:07:45 to 3:07:47. The space that
    // ends "Online " must stay in the file.
    m_scheduler->advance(2000);
    log.WriteLog(QStringLiteral("Online "));
    QCOMPARE(readAll(log.filePath()),
             QByteArray("12/19/96/3:07:45 PM: Kestrix started\r\n12/19/96/3:07:47 PM: Online \r\n"));
}

void TestEventLog::onlyOneTrailingLineFeedIsRemoved()
{
    VirtualClock clock(*m_scheduler, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EventLog log(clock, m_state);
    log.WriteLog(QStringLiteral("a\n"));
    // The closing \n is taken off and the \r left behind is written as a question mark; of the two
    // line feeds in the next text, one goes and one becomes a question mark.
    log.WriteLog(QStringLiteral("b\r\n"));
    log.WriteLog(QStringLiteral("c\n\n"));
    // What stays of a line end inside the text cannot end the line.
    QCOMPARE(readAll(log.filePath()),
             QByteArray("1/2/26/3:04:05 AM: a\r\n"
                        "1/2/26/3:04:05 AM: b?\r\n"
                        "1/2/26/3:04:05 AM: c?\r\n"));
}

void TestEventLog::eightBitTextKeepsItsBytes()
{
    // A path or host from the settings file, in whatever bytes it holds.
    QByteArray bytes = "Template  :p\xc3\xa4ge ";
    // Adds the 128 bytes above ASCII in rising order, which is not valid UTF-8, after a name that
    // is. Both must come through decoding and writing unchanged. The counter is an int, since a
    // char could not count past 0xFF to end the loop.
    for (int c = 0x80; c <= 0xFF; ++c)
        bytes.append(char(c));
    VirtualClock clock(*m_scheduler, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EventLog log(clock, m_state);
    log.WriteLog(ByteText::decode(bytes));
    QCOMPARE(readAll(log.filePath()), "1/2/26/3:04:05 AM: " + bytes + "\r\n");
}

void TestEventLog::controlCharactersCannotForgeALine_data()
{
    QTest::addColumn<QByteArray>("text"); // the bytes a server or a command sent
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("STUN reason with a line and an escape sequence")
        << QByteArray("public IP not found: 127.0.0.1:3478: error 400 Bad\nForged log line\x1b[31m")
        << QByteArray("public IP not found: 127.0.0.1:3478: error 400 Bad?Forged log line?[31m");
    // The length is given because the text holds NUL bytes, at which a plain literal would end: 13
    // characters up to the "a", then a, NUL, b, NUL make 17.
    QTest::newRow("hook output with NUL bytes") << QByteArray("hook online: a\0b\0", 17)
                                                << QByteArray("hook online: a?b?");
    QTest::newRow("CR LF inside") << QByteArray("FTP 530 no\r\n12/19/96/3:07:45 PM: Online ")
                                  << QByteArray("FTP 530 no??12/19/96/3:07:45 PM: Online ");
    // These two-byte sequences decode to U+0085 and U+009B, and each character becomes one
    // question mark, not one for each byte. The literal is split because "2" would otherwise be
    // read as part of the hex escape.
    QTest::newRow("decoded C1: NEL and CSI") << QByteArray("POP +OK \xc2\x85x\xc2\x9b" "2J")
                                             << QByteArray("POP +OK ?x?2J");
    // In order these are U+2028, U+2029, U+202E, U+2066 and U+061C: characters that can break a
    // line or turn its direction in a viewer, though none is an ASCII control character.
    QTest::newRow("line separators and bidi controls")
        << QByteArray("a\xe2\x80\xa8" "b\xe2\x80\xa9" "c\xe2\x80\xae" "d\xe2\x81\xa6" "e\xd8\x9c")
        << QByteArray("a?b?c?d?e?");
    // Windows-1252 dash and quotes from the user's template name.
    QTest::newRow("raw 8-bit bytes stay") << QByteArray("Template  :\x93" "a\x94 \x96 \x9b.htm")
                                          << QByteArray("Template  :\x93" "a\x94 \x96 \x9b.htm");
}

void TestEventLog::controlCharactersCannotForgeALine()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, written);
    VirtualClock clock(*m_scheduler, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EventLog log(clock, m_state);
    log.WriteLog(ByteText::decode(text));
    QCOMPARE(readAll(log.filePath()), "1/2/26/3:04:05 AM: " + written + "\r\n");
}

// What counts is the file a link leads to, not the link itself: the log accepts a link to a
// regular file of the user's own, and refuses one to a device or to another user's file.
void TestEventLog::onlyARegularFileIsTheLog_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("taken");
    QTest::newRow("FIFO") << "fifo" << false;
    QTest::newRow("directory") << "directory" << false;
    QTest::newRow("link to /dev/null") << "device link" << false;
    QTest::newRow("link to a file of another user") << "foreign link" << false;
    QTest::newRow("link to a file of one's own") << "own link" << true;
}

// Kestrix.LOG -> /etc/passwd, run as root, once emptied and overwrote the
// target; a FIFO held the one thread in open() for good.
void TestEventLog::onlyARegularFileIsTheLog()
{
    QFETCH(QString, kind);
    QFETCH(bool, taken);
    const QString path = QDir(m_state.LogDirectory).filePath(EventLog::fileName());
    const QString target = m_dir->filePath(QStringLiteral("target"));
    const QByteArray before = "the target's own text\n";
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == QLatin1String("device link")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
    } else {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
        file.close();
        if (kind == QLatin1String("foreign link")) {
            // Only root may give a file away, so this row is skipped for other users; the
            // remaining rows still run.
            if (::geteuid() != 0)
                QSKIP("giving a file to another user needs root");
            QCOMPARE(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0); // nobody
        }
        QVERIFY(QFile::link(target, path));
    }
    VirtualClock clock(*m_scheduler, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EventLog log(clock, m_state);
    QStringList shown;
    // Set before the first use of the log, since startupReset() is already the call that meets the
    // refusal.
    log.setRefusalShown([&](const QString &message) { shown << message; });
    TrackerSettings settings;
    // Asks for the harshest case: a reset that went through to a refused target would empty it,
    // and the check of its old text at the end would fail.
    settings.LOGReset = true;
    settings.LOGLink = true;
    log.startupReset(settings); // empties, then writes a line
    log.WriteLog(QStringLiteral("Online "));
    QCOMPARE(log.isRefused(), !taken);
    if (taken) {
        QVERIFY(shown.isEmpty());
        // The log wrote through the link: the target's own text is gone with the reset, and both
        // lines carry the same stamp because the clock has not moved.
        QCOMPARE(readAll(target), QByteArray("1/2/26/3:04:05 AM: Kestrix started\r\n1/2/26/3:04:05 AM: Online \r\n"));
        return;
    }
    // Said once, with the name and that no log is kept.
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().startsWith(QStringLiteral("Kestrix.LOG is ")), qPrintable(shown.first()));
    QVERIFY2(shown.first().endsWith(QStringLiteral(": no log is kept")), qPrintable(shown.first()));
    // Of the refused kinds only the foreign link makes a target file; its text must be as it was,
    // neither emptied nor added to.
    if (QFileInfo(target).exists())
        QCOMPARE(readAll(target), before);
    // The FIFO must still be there and not have been replaced by a regular file.
    if (kind == QLatin1String("fifo"))
        QVERIFY(QFileInfo(path).isFile() == false);
}

void TestEventLog::olderLogIsMadeOwnerOnly_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("appended to") << false;
    QTest::newRow("reset at start-up") << true;
}

// A log an older run left readable by all is made its owner's alone when
// it is opened, as the INI is when it is saved.
void TestEventLog::olderLogIsMadeOwnerOnly()
{
    QFETCH(bool, reset);
    const QString path = QDir(m_state.LogDirectory).filePath(EventLog::fileName());
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("1/1/26/1:00:00 AM: old line\r\n");
    }
    // Set outright, because the mode the file was created with depends on the umask of whoever
    // runs the test.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    VirtualClock clock(*m_scheduler, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EventLog log(clock, m_state);
    TrackerSettings settings;
    settings.LOGReset = reset;
    settings.LOGLink = true;
    log.startupReset(settings);
    QCOMPARE(fileMode(path), 0600);
    // The mode is put right in both rows, but the old line survives only without the reset, so
    // tightening the mode does not cost any text.
    QCOMPARE(readAll(path).startsWith("1/1/26/1:00:00 AM: old line\r\n"), !reset);
}

void TestEventLog::stampFollowsLocaleChanges()
{
    VirtualClock clock(*m_scheduler, QDateTime(QDate(2026, 1, 2), QTime(13, 4, 5)));
    EventLog log(clock, m_state);
    log.WriteLog(QStringLiteral("one"));
    // Changed on the clock after the log was built: the second stamp follows it, so the locale is
    // looked up for each line and not kept from the start.
    clock.setLocale(QLocale(QLocale::German, QLocale::Germany));
    log.WriteLog(QStringLiteral("two"));
    QCOMPARE(readAll(log.filePath()), QByteArray("1/2/26/1:04:05 PM: one\r\n02.01.26/13:04:05: two\r\n"));
}

void TestEventLog::startupReset_data()
{
    QTest::addColumn<bool>("gate");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<int>("linesAfter"); // the old file holds one line
    // LOGReset does nothing by itself; one of the other LOG settings must be on, here LOGTime.
    // This row and the next both end with one line, the old one here and the new one there, which
    // the checks on the start and end of the text tell apart.
    QTest::newRow("gates off, reset on: untouched") << false << true << 1;
    QTest::newRow("gate on, reset on: one line") << true << true << 1;
    QTest::newRow("gate on, reset off: appended") << true << false << 2;
}

void TestEventLog::startupReset()
{
    QFETCH(bool, gate);
    QFETCH(bool, reset);
    QFETCH(int, linesAfter);
    VirtualClock clock(*m_scheduler, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EventLog log(clock, m_state);
    // WriteLog() itself asks no setting: this line is written before a TrackerSettings even
    // exists.
    log.WriteLog(QStringLiteral("old line"));

    TrackerSettings settings;
    settings.LOGReset = reset;
    settings.LOGTime = gate;
    log.startupReset(settings);
    const QByteArray content = readAll(log.filePath());
    QCOMPARE(content.count("\r\n"), linesAfter);
    QCOMPARE(content.endsWith(": Kestrix started\r\n"), gate);
    QCOMPARE(content.startsWith("1/2/26/3:04:05 AM: old line\r\n"), !(gate && reset));
}

void TestEventLog::unwritableLogDoesNotStopTheCaller()
{
    // The log does not create missing directories. The second call below checks that it can still
    // be used after a failed write.
    m_state.LogDirectory = m_dir->filePath(QStringLiteral("no/such/dir"));
    VirtualClock clock(*m_scheduler, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EventLog log(clock, m_state);
    log.WriteLog(QStringLiteral("lost"));
    log.WriteLog(QStringLiteral("lost too"));
    QVERIFY(!QFile::exists(log.filePath()));
}

void TestEventLog::newLogIsOwnerOnly_data()
{
    QTest::addColumn<bool>("atStartUp"); // made by the start-up reset, else by the first line
    QTest::newRow("first line") << false;
    QTest::newRow("start-up reset") << true;
}

void TestEventLog::newLogIsOwnerOnly()
{
    QFETCH(bool, atStartUp);
    VirtualClock clock(*m_scheduler, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EventLog log(clock, m_state);
    TrackerSettings settings;
    settings.LOGReset = true;
    settings.LOGLink = true;
    // Whatever the umask lets through, the log is its owner's alone.
    const mode_t oldMask = ::umask(0);
    if (atStartUp)
        log.startupReset(settings);
    else
        log.WriteLog(QStringLiteral("530 Login incorrect."));
    ::umask(oldMask);
    // The old umask is back before this comparison, because a failing QCOMPARE returns at once and
    // would leave the mask at 0 for later tests. Under a mask of 0, a file created with the usual
    // 0666 would stay open to all.
    QCOMPARE(fileMode(log.filePath()), 0600);
}

// A log left running stays under its limit: a line that would take it past
// the limit first moves the file to Kestrix.LOG.1 (one older file, the one
// before replaced), so at most twice the limit is ever kept.
void TestEventLog::sizeLimitMovesTheLogToOneOlderFile()
{
    VirtualClock clock(*m_scheduler, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    TrackerSettings settings;
    settings.LogSizeLimit = 1; // KiB
    EventLog log(clock, m_state);
    // The log is handed a pointer, so settings is declared before it and outlives it.
    log.setSettings(&settings);
    const QString text(60, QLatin1Char('x')); // 80 bytes a line with its stamp and CR LF
    const QByteArray line = "1/2/26/3:04:05 AM: " + text.toLatin1() + "\r\n";
    // 19 characters of stamp and separator, 60 of text and 2 for CR LF.
    QCOMPARE(line.size(), 81);
    const QString older = QDir(m_state.LogDirectory).filePath(EventLog::previousFileName());
    for (int i = 0; i < 12; ++i)
        log.WriteLog(text);
    QCOMPARE(readAll(log.filePath()), line.repeated(12)); // 972 bytes: within 1024
    QVERIFY(!QFile::exists(older));
    // A thirteenth line would make 1053 bytes, past the 1024 allowed, so the twelve are moved away
    // first and this line starts a new file.
    log.WriteLog(text);
    QCOMPARE(readAll(older), line.repeated(12));
    QCOMPARE(readAll(log.filePath()), line);
    // The new file already holds one line, so eleven of these fill it to twelve and the last moves
    // it again. The older file then has twelve lines, not 24: it is replaced and not added to.
    for (int i = 0; i < 12; ++i)
        log.WriteLog(text);
    QCOMPARE(readAll(older), line.repeated(12)); // the one before is replaced
    QCOMPARE(readAll(log.filePath()), line);
    QCOMPARE(QFileInfo(log.filePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

void TestEventLog::noLimitKeepsEveryLine()
{
    VirtualClock clock(*m_scheduler, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    TrackerSettings settings;
    // Zero means no limit, not a limit of nothing: a hundred lines of 1021 bytes, some 100 KB,
    // stay in one file.
    settings.LogSizeLimit = 0;
    EventLog log(clock, m_state);
    log.setSettings(&settings);
    const QString text(1000, QLatin1Char('y'));
    for (int i = 0; i < 100; ++i)
        log.WriteLog(text);
    QCOMPARE(readAll(log.filePath()), ("1/2/26/3:04:05 AM: " + text.toLatin1() + "\r\n").repeated(100));
    QVERIFY(!QFile::exists(QDir(m_state.LogDirectory).filePath(EventLog::previousFileName())));
}

QTEST_GUILESS_MAIN(TestEventLog)
#include "tst_eventlog.moc"
