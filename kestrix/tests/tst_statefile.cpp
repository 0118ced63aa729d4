/*
 * Writes state into a temporary directory, loads it with a fresh StateFile and compares both the
 * values and the raw bytes on disk. The reading tests go the other way: they put raw bytes in
 * place first and check what load() keeps, counts as skipped or turns down as a whole. A refused
 * write must leave no file behind, and the last test makes the same round trip through MailMarks.
 * Each test works in a temporary directory of its own, so they share no state on disk.
 */
#include "core/StateFile.h"
#include "mail/MailMarks.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// The program's private state file: what it writes comes back, it is
// private to its owner, and the reader takes nothing it could not have
// written.
class TestStateFile : public QObject
{
    Q_OBJECT
private slots:
    void writesPrivateFileThatReadsBack();
    void readerLeavesOutForeignLines_data();
    void readerLeavesOutForeignLines();
    void refusesWhatItCannotWrite_data();
    void refusesWhatItCannotWrite();
    void fileTooBigOrNoFileIsNotRead();
    void mailMarksSurviveRestart();
};

void TestStateFile::writesPrivateFileThatReadsBack()
{
    QTemporaryDir dir;
    ::umask(022);
    StateFile file(dir.path());
    QVERIFY(file.load());
    QVERIFY(file.setValue(QStringLiteral("imap.a%40b"), QStringLiteral("17 42")));
    QVERIFY(file.setValue(QStringLiteral("dns.last"), QStringLiteral("203.0.113.9")));
    QVERIFY(file.save());
    QFile raw(dir.filePath(QStringLiteral("Kestrix.state")));
    QVERIFY(raw.open(QIODevice::ReadOnly));
    // The entries come out in key order, not in the order they were set: dns.last was set second
    // and stands first.
    QCOMPARE(raw.readAll(), QByteArray("dns.last=203.0.113.9\nimap.a%40b=17 42\n"));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(raw.fileName()).constData(), &info), 0);
    // Under the umask of 022 set above, a file created with the usual 0666 would end up as 0644,
    // so 0600 has to come from StateFile itself.
    QCOMPARE(int(info.st_mode & 0777), 0600);
    // Only the file itself is left: the replacement went through a rename.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Kestrix.state"});

    StateFile again(dir.path());
    QVERIFY(again.load());
    QCOMPARE(again.value(QStringLiteral("imap.a%40b")), QStringLiteral("17 42"));
    QCOMPARE(again.value(QStringLiteral("dns.last")), QStringLiteral("203.0.113.9"));
    QCOMPARE(again.skippedLines(), 0);
}

void TestStateFile::readerLeavesOutForeignLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("no equals sign") << QByteArray("imap.x 1 2");
    QTest::newRow("blank in the key") << QByteArray("imap x=1 2");
    QTest::newRow("empty key") << QByteArray("=1 2");
    QTest::newRow("control character in the value") << QByteArray("imap.x=1\x07 2");
    QTest::newRow("carriage return") << QByteArray("imap.x=1 2\r");
    QTest::newRow("bytes that are no UTF-8") << QByteArray("imap.x=\xff\xfe");
    QTest::newRow("value too long") << QByteArray("imap.x=") + QByteArray(StateFile::MaxValueLength + 1, 'v');
}

void TestStateFile::readerLeavesOutForeignLines()
{
    QFETCH(QByteArray, line);
    QTemporaryDir dir;
    QFile raw(dir.filePath(QStringLiteral("Kestrix.state")));
    QVERIFY(raw.open(QIODevice::WriteOnly));
    // The foreign line stands between two good ones, so the test also shows that the reader
    // carries on after skipping it.
    raw.write("good.one=kept\n" + line + "\nimap.y=3 4\n");
    raw.close();
    StateFile file(dir.path());
    QVERIFY(file.load());
    QCOMPARE(file.skippedLines(), 1);
    QCOMPARE(file.value(QStringLiteral("good.one")), QStringLiteral("kept"));
    QCOMPARE(file.value(QStringLiteral("imap.y")), QStringLiteral("3 4"));
    QVERIFY(!file.contains(QStringLiteral("imap.x")));
}

void TestStateFile::refusesWhatItCannotWrite_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("line feed in the value") << QStringLiteral("k") << QStringLiteral("a\nb=c");
    QTest::newRow("equals sign in the key") << QStringLiteral("k=x") << QStringLiteral("v");
    QTest::newRow("slash in the key") << QStringLiteral("../k") << QStringLiteral("v");
}

void TestStateFile::refusesWhatItCannotWrite()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QTemporaryDir dir;
    StateFile file(dir.path());
    QVERIFY(!file.setValue(key, value));
    // With its one value refused, save() still succeeds but creates no file.
    QVERIFY(file.save());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Kestrix.state"))));
}

void TestStateFile::fileTooBigOrNoFileIsNotRead()
{
    QTemporaryDir dir;
    StateFile none(dir.path());
    // A missing file is no failure, unlike the oversized one below.
    QVERIFY(none.load());
    QFile raw(dir.filePath(QStringLiteral("Kestrix.state")));
    QVERIFY(raw.open(QIODevice::WriteOnly));
    // The good line takes 11 bytes, so the file is 11 bytes over MaxFileBytes. It comes first so
    // that a reader taking lines up to the limit would be caught by the contains() check.
    raw.write("imap.x=1 2\n" + QByteArray(StateFile::MaxFileBytes, '#'));
    raw.close();
    StateFile big(dir.path());
    QVERIFY(!big.load());
    QVERIFY(!big.contains(QStringLiteral("imap.x")));
}

void TestStateFile::mailMarksSurviveRestart()
{
    QTemporaryDir dir;
    // Both strings hold characters that StateFile turns down in a key, such as the blank, the
    // equals sign and the slash.
    const QString login = QStringLiteral("me@example.org =~%");
    const QString host = QStringLiteral("imaps://mail.example.org/Lists/Qt dev");
    {
        // The block ends this object's life before the second one reads the directory, so the mark
        // cannot come from memory.
        MailMarks marks(dir.path());
        QCOMPARE(marks.mark(login, host), MailMark{});
        marks.setMark(login, host, MailMark{1798853990, 17});
    }
    MailMarks again(dir.path());
    QCOMPARE(again.mark(login, host), (MailMark{1798853990, 17}));
    // Another log-on on the same server has a mark of its own.
    QCOMPARE(again.mark(QStringLiteral("other"), host), MailMark{});
}

QTEST_GUILESS_MAIN(TestStateFile)
#include "tst_statefile.moc"
