/*
 * Drives a TextBuffer through its public calls and compares the results with exact positions,
 * strings and bytes on disk. Tests with a partner ending in _data run once for each row that
 * partner adds, and every run builds its own buffer. Tests that touch the disk work in a fresh
 * temporary directory, so no state passes from one to the next. The save tests check the directory
 * listing as well as the content, because a save must not leave helper files behind. Links, FIFOs
 * and modes are made and inspected with POSIX calls, so a Unix system is required.
 */
#include "core/TextBuffer.h"

#include "common/ByteText.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// The text holder: whole-word search, character search, replacement, and
// loading and saving 8-bit text unchanged.
class TestTextBuffer : public QObject
{
    Q_OBJECT
private slots:
    void findWord_data();
    void findWord();
    void findChar();
    void replace();
    void bytesAndTextAreOneText();
    void loadSaveBytesUnchanged();
    void everyByteSurvivesLoadAndSave();
    void loadFailureKeepsText();
    void savePermissions();
    void saveThroughLinks_data();
    void saveThroughLinks();
    void saveRefusesWhatIsNoRegularFile();
    void removeLeftovers_data();
    void removeLeftovers();
};

namespace {

// Gives an empty array when the file can't be opened, so compare the result with non-empty bytes;
// otherwise a missing file would pass for an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check in here returns from this helper alone: the test counts as failed, but its caller
// runs on. The file is closed on return, so the bytes are written out before the caller changes
// the mode or time.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Everything in a directory, FIFOs and links included.
QStringList everything(const QString &directory)
{
    // QDir::System is what brings in FIFOs and links whose target is missing, and Hidden brings in
    // dot files. Sorting by name lets two listings be compared as plain lists.
    return QDir(directory).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden,
                                     QDir::Name);
}

// Uses lstat, so a link is described itself and not followed. The mask drops the file type and
// keeps the permission bits; -1 on failure can't equal a real mode.
int modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

// Positions count UTF-16 units from 0, and -1 means no match. A match needs a non-word character
// or the end of the text on both sides, and case is ignored.
void TestTextBuffer::findWord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("expected");
    QTest::newRow("at the start") << "key=1" << "key" << 0 << 0;
    QTest::newRow("at the end") << "a key" << "KEY" << 0 << 2;
    QTest::newRow("whole text") << "Key" << "key" << 0 << 0;
    // The candidate at 1 has a letter before it and is passed over; the search goes on to the one
    // at 5.
    QTest::newRow("letter before") << "akey key" << "key" << 0 << 5;
    QTest::newRow("digit after") << "key1 key" << "key" << 0 << 5;
    // An underscore belongs to a word on either side, so the candidates at 1 and 5 fail and 10 is
    // the answer.
    QTest::newRow("underscore") << "_key key_ key" << "key" << 0 << 10;
    // In "aaa" the candidate at 0 is followed by a letter and the one at 1 is preceded by one,
    // which leaves 4.
    QTest::newRow("overlapping candidates") << "aaa aa" << "aa" << 0 << 4;
    QTest::newRow("from skips earlier") << "key key" << "key" << 1 << 4;
    // The character before the start position still counts: the match at 1 follows the "x" at 0,
    // so starting there does not make it a whole word.
    QTest::newRow("from inside a word") << "xkey" << "key" << 1 << -1;
    QTest::newRow("none") << "keys" << "key" << 0 << -1;
    // An empty word is never found, rather than matching at the start position.
    QTest::newRow("empty word") << "key" << "" << 0 << -1;
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("\xc3\xbckey key") << "key" << 0 << 5;
    // A byte outside UTF-8 counts as its Windows-1252 character.
    QTest::newRow("8-bit letter before") << ByteText::decode("\xe9key key") << "key" << 0 << 5;
    // In Windows-1252 the byte 0x9C is a letter, so it joins the first "key" to a longer word.
    QTest::newRow("8-bit letter after") << ByteText::decode("key\x9c key") << "key" << 0 << 5;
    // 0xD7 is the multiplication sign, above 0x7F but no letter, so the word after it stands
    // alone. Treating all high bytes as letters would give -1 here.
    QTest::newRow("8-bit sign before") << ByteText::decode("\xd7key") << "key" << 0 << 1;
    QTest::newRow("8-bit quote after") << ByteText::decode("key\x94") << "key" << 0 << 0;
    QTest::newRow("8-bit word ignoring case")
        << ByteText::decode("x \xc9t\xc9") << ByteText::decode("\xe9T\xe9") << 0 << 2;
}

void TestTextBuffer::findWord()
{
    QFETCH(QString, text);
    QFETCH(QString, word);
    QFETCH(int, from);
    QFETCH(int, expected);
    TextBuffer buffer;
    buffer.setText(text);
    QCOMPARE(int(buffer.findWord(word, from)), expected);
}

// The text has "=" at 1 and 5 and ";" at 3. The start position is inclusive and defaults to the
// beginning, so looking for ";" from 4 gives -1.
void TestTextBuffer::findChar()
{
    TextBuffer buffer;
    buffer.setText(QStringLiteral("a=b;c=d"));
    QCOMPARE(buffer.findChar(QLatin1Char('=')), 1);
    QCOMPARE(buffer.findChar(QLatin1Char('='), 2), 5);
    QCOMPARE(buffer.findChar(QLatin1Char(';'), 4), -1);
}

// The arguments are position, length and new text. Five characters become eight, so the second
// marker moves from 10 to 13, where mid() without a length reads to the end.
void TestTextBuffer::replace()
{
    TextBuffer buffer;
    buffer.setText(QStringLiteral("<$IP> and <$IP>"));
    buffer.replace(0, 5, QStringLiteral("10.0.0.1"));
    QCOMPARE(buffer.text(), QStringLiteral("10.0.0.1 and <$IP>"));
    QCOMPARE(buffer.mid(13), QStringLiteral("<$IP>"));
}

void TestTextBuffer::bytesAndTextAreOneText()
{
    // Set as bytes, the text is what they decode to and the bytes stay as
    // given; an edit of the text shows in the bytes, and the other way.
    TextBuffer buffer;
    buffer.setBytes(QByteArray("caf\xe9 <$IP> \xc3\xa9t\xc3\xa9"));
    // A byte that is not valid UTF-8 becomes the lone surrogate 0xDC00 plus its value, here
    // 0xDCE9, while a proper two-byte sequence becomes U+00E9. Keeping the two apart is what
    // allows the original bytes to be restored.
    QCOMPARE(buffer.text(), QString::fromUtf16(u"caf\xdce9 <$IP> \u00e9t\u00e9"));
    QCOMPARE(buffer.bytes(), QByteArray("caf\xe9 <$IP> \xc3\xa9t\xc3\xa9"));
    QCOMPARE(buffer.findWord(QStringLiteral("CAF\u00c9")), 0);
    buffer.replace(5, 5, QStringLiteral("10.0.0.1"));
    QCOMPARE(buffer.bytes(), QByteArray("caf\xe9 10.0.0.1 \xc3\xa9t\xc3\xa9"));
    QCOMPARE(buffer.findWord(QStringLiteral("10.0.0.1")), 5);
    buffer.setBytes(QByteArray("\xff<$IP>"));
    QCOMPARE(buffer.findChar(QLatin1Char('<')), 1);
    QCOMPARE(buffer.mid(1), QStringLiteral("<$IP>"));
    buffer.setText(QString::fromUtf16(u"\u00ff\xdcff"));
    QCOMPARE(buffer.bytes(), QByteArray("\xc3\xbf\xff"));
    QCOMPARE(buffer.text(), QString::fromUtf16(u"\u00ff\xdcff"));
}

void TestTextBuffer::loadSaveBytesUnchanged()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.htm"));
    // Mixed line ends and a tab, so that any newline translation on the way in or out would show.
    const QByteArray bytes("line\r\nzwei\xc3\xa4\r\n\tlast\n");
    {
        // The enclosing block closes the file, which flushes it before the buffer loads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    TextBuffer buffer;
    QVERIFY(buffer.loadFile(path));
    QCOMPARE(buffer.text(), QString::fromUtf8(bytes));
    const QString copy = dir.filePath(QStringLiteral("copy.htm"));
    QVERIFY(buffer.saveFile(copy));
    QFile file(copy);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
}

void TestTextBuffer::everyByteSurvivesLoadAndSave()
{
    // Every byte, alone and among valid and broken UTF-8: text shows the
    // UTF-8, and the file is written back as it was read.
    QByteArray bytes;
    for (int c = 0; c < 256; ++c)
        bytes.append(char(c));
    bytes += "\r\nGr\xc3\xbc\xc3\x9f" "e \xe9t\xe9 \xed\xb3\xa9 \xc0\xaf \xf0\x9f\x98\x80 \xe2\x82\r\n";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.htm"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    TextBuffer buffer;
    QVERIFY(buffer.loadFile(path));
    QVERIFY(buffer.text().contains(QStringLiteral("Gr\u00fc\u00dfe ")));
    // Saves over the file it was loaded from, so an existing file is replaced here.
    QVERIFY(buffer.saveFile(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
}

// Both failures run against the same buffer, so the text has to survive two failed loads in a row.
void TestTextBuffer::loadFailureKeepsText()
{
    QTemporaryDir dir;
    TextBuffer buffer;
    buffer.setText(QStringLiteral("kept"));
    QVERIFY(!buffer.loadFile(dir.filePath(QStringLiteral("missing"))));
    QVERIFY(!buffer.loadFile(dir.path())); // a directory
    QCOMPARE(buffer.text(), QStringLiteral("kept"));
}

void TestTextBuffer::savePermissions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    TextBuffer buffer;
    buffer.setText(QStringLiteral("x"));
    QVERIFY(buffer.saveFile(path));
    // The mask leaves out the 0x0700 bits, in which Qt reports the rights of the current user, and
    // compares those of owner, group and others.
    QCOMPARE(QFile::permissions(path) & 0x7077,
             QFileDevice::Permissions(TextBuffer::DefaultPermissions) & 0x7077);
    // The file exists by now; the permissions passed to this call must replace those of the first
    // save.
    QVERIFY(buffer.saveFile(path, TextBuffer::OwnerOnly));
    QCOMPARE(QFile::permissions(path) & 0x7077,
             QFileDevice::Permissions(TextBuffer::OwnerOnly) & 0x7077);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.txt"});
}

void TestTextBuffer::saveThroughLinks_data()
{
    // Links made in dir/a, the file saved as dir/a/page.htm; where the
    // bytes must end up, relative to dir.
    QTest::addColumn<QStringList>("links"); // "name>target" pairs, made in order
    QTest::addColumn<QString>("file");
    QTest::newRow("beside it") << QStringList{"page.htm>real.htm"} << "a/real.htm";
    QTest::newRow("in another directory") << QStringList{"page.htm>../b/real.htm"} << "b/real.htm";
    // The "@" is replaced by the temporary directory when the link is made, since its path isn't
    // known here.
    QTest::newRow("absolute") << QStringList{"page.htm>@/b/real.htm"} << "b/real.htm";
    // The second link lies in b, so its relative target means b/real.htm; resolved against a, the
    // bytes would land in the wrong directory.
    QTest::newRow("a chain") << QStringList{"page.htm>../b/next.htm", "../b/next.htm>real.htm"}
                             << "b/real.htm";
    QTest::newRow("to nothing yet") << QStringList{"page.htm>../b/new.htm"} << "b/new.htm";
}

// A save through a symbolic link replaces the file it points to and keeps
// the link, with nothing left over on either side.
void TestTextBuffer::saveThroughLinks()
{
    QFETCH(QStringList, links);
    QFETCH(QString, file);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("a")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("b")));
    const QString a = dir.filePath(QStringLiteral("a"));
    QStringList targets;
    for (const QString &pair : links) {
        const QString name = pair.section(QLatin1Char('>'), 0, 0);
        QString target = pair.section(QLatin1Char('>'), 1);
        target.replace(QLatin1Char('@'), dir.path());
        const QByteArray at = QFile::encodeName(a + QLatin1Char('/') + name);
        // symlink() stores the target text as given, even if nothing exists there, so the same
        // text can be expected back at the end.
        QCOMPARE(::symlink(QFile::encodeName(target).constData(), at.constData()), 0);
        targets << target;
    }
    // The row ending in new.htm gets no file, which leaves its link dangling until the save
    // creates the target.
    if (!file.endsWith(QLatin1String("new.htm")))
        writeFile(dir.filePath(file), "old");
    const QStringList before = everything(a) + everything(dir.filePath(QStringLiteral("b")));

    TextBuffer buffer;
    buffer.setText(ByteText::decode("new \xe9"));
    QVERIFY(buffer.saveFile(a + QStringLiteral("/page.htm"), TextBuffer::OwnerOnly));
    QCOMPARE(readAll(dir.filePath(file)), QByteArray("new \xe9"));
    // The mode asked for must land on the target, whose earlier mode came from an ordinary write.
    QCOMPARE(modeOf(dir.filePath(file)), 0600);
    char target[4096];
    const QByteArray link = QFile::encodeName(a + QStringLiteral("/page.htm"));
    // readlink() adds no terminating zero, so its length bounds the text; a failure gives an empty
    // name that matches no target. In each row the first pair is page.htm, hence targets.first().
    const ssize_t length = ::readlink(link.constData(), target, sizeof target);
    QCOMPARE(QFile::decodeName(QByteArray(target, length < 0 ? 0 : int(length))), targets.first());
    QStringList after = everything(a) + everything(dir.filePath(QStringLiteral("b")));
    // The newly created target is the one name allowed to appear; anything else extra is a
    // leftover.
    if (file.endsWith(QLatin1String("new.htm")))
        after.removeOne(QStringLiteral("new.htm"));
    QCOMPARE(after, before);
}

void TestTextBuffer::saveRefusesWhatIsNoRegularFile()
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(QFile::link(fifo, dir.filePath(QStringLiteral("to-fifo"))));
    // Two links that point at each other never reach a file, so the save has to give up and report
    // failure.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("loop-b")), dir.filePath(QStringLiteral("loop-a"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("loop-a")), dir.filePath(QStringLiteral("loop-b"))));
    const QStringList before = everything(dir.path());
    TextBuffer buffer;
    buffer.setText(QStringLiteral("x"));
    QVERIFY(!buffer.saveFile(fifo));
    QVERIFY(!buffer.saveFile(dir.filePath(QStringLiteral("to-fifo"))));
    QVERIFY(!buffer.saveFile(dir.filePath(QStringLiteral("loop-a"))));
    QCOMPARE(everything(dir.path()), before);
    // An unchanged list of names would not reveal a FIFO replaced by a regular file of the same
    // name, so its type is checked too.
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
}

// Travels through the test table as an int, which needs no metatype of its own, and is cast back
// for the comparison.
enum class Leftover { Kept, Removed };

// Each row marked kept differs from the first row in a single property, so it shows that this
// property alone is enough to spare a file. Removal needs the saved file's name, a dot, six
// letters or digits, matching permissions and owner, and a time before the run began.
void TestTextBuffer::removeLeftovers_data()
{
    QTest::addColumn<QString>("name");  // in dir, or in dir/shared, where Kestrix.INI links to
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("ageSeconds"); // last written this long before the run began; < 0 after
    QTest::addColumn<bool>("otherUser");
    QTest::addColumn<int>("fate");
    const int removed = int(Leftover::Removed);
    const int kept = int(Leftover::Kept);
    QTest::newRow("an earlier run's") << "Kestrix.INI.Qx7Tz2" << 0600 << 3600 << false << removed;
    QTest::newRow("an earlier run's, letters only") << "Kestrix.INI.qWeRtY" << 0600 << 1 << false << removed;
    // Leftovers lie beside the file the link leads to and carry that file's name, not the link's.
    QTest::newRow("beside the linked file") << "shared/kx.ini.Zz9Zz9" << 0600 << 3600 << false << removed;
    QTest::newRow("of a save going on now") << "Kestrix.INI.Qx7Tz2" << 0600 << -5 << false << kept;
    QTest::newRow("other permissions") << "Kestrix.INI.Qx7Tz2" << 0644 << 3600 << false << kept;
    QTest::newRow("another user's") << "Kestrix.INI.Qx7Tz2" << 0600 << 3600 << true << kept;
    QTest::newRow("five characters") << "Kestrix.INI.Qx7Tz" << 0600 << 3600 << false << kept;
    QTest::newRow("seven characters") << "Kestrix.INI.Qx7Tz2a" << 0600 << 3600 << false << kept;
    QTest::newRow("not a letter or digit") << "Kestrix.INI.Qx7-z2" << 0600 << 3600 << false << kept;
    QTest::newRow("another file's") << "Kestrix.LOG.Qx7Tz2" << 0600 << 3600 << false << kept;
    QTest::newRow("no dot") << "Kestrix.INIxQx7Tz2" << 0600 << 3600 << false << kept;
}

void TestTextBuffer::removeLeftovers()
{
    QFETCH(QString, name);
    QFETCH(int, mode);
    QFETCH(int, ageSeconds);
    QFETCH(bool, otherUser);
    QFETCH(int, fate);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("shared")));
    writeFile(dir.filePath(QStringLiteral("shared/kx.ini")), "[Kestrix]\r\n");
    QVERIFY(QFile::link(QStringLiteral("shared/kx.ini"), dir.filePath(QStringLiteral("Kestrix.INI"))));
    const QString path = dir.filePath(name);
    writeFile(path, "[Kestrix]\r\nPassword1=0A0B;\r\n");
    // Set explicitly, since the mode of a newly written file depends on the umask.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    if (otherUser && ::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
        QSKIP("changing a file's owner needs root");
    const QDateTime runStart = QDateTime::currentDateTimeUtc();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Done after the last write, which would reset the time. An age of 3600 gives an hour before
    // the start, and -5 gives five seconds after it.
    QVERIFY(file.setFileTime(runStart.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    file.close();

    TextBuffer::removeLeftovers(dir.filePath(QStringLiteral("Kestrix.INI")), TextBuffer::OwnerOnly, runStart);
    QCOMPARE(QFileInfo::exists(path), Leftover(fate) == Leftover::Kept);
    // Cleaning up must leave the link a link and its target's content as it was.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("Kestrix.INI"))).isSymLink());
    QCOMPARE(readAll(dir.filePath(QStringLiteral("shared/kx.ini"))), QByteArray("[Kestrix]\r\n"));
}

// Starts a core application without a GUI, so these tests need no display.
QTEST_GUILESS_MAIN(TestTextBuffer)
#include "tst_textbuffer.moc"
