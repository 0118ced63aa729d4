#include "core/TextBuffer.h"

#include "common/ByteText.h"

#include <QTemporaryDir>
#include <QtTest>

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
    void loadSaveBytesUnchanged();
    void everyByteSurvivesLoadAndSave();
    void loadFailureKeepsText();
    void savePermissions();
};

void TestTextBuffer::findWord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("expected");
    QTest::newRow("at the start") << "key=1" << "key" << 0 << 0;
    QTest::newRow("at the end") << "a key" << "KEY" << 0 << 2;
    QTest::newRow("whole text") << "Key" << "key" << 0 << 0;
    QTest::newRow("letter before") << "akey key" << "key" << 0 << 5;
    QTest::newRow("digit after") << "key1 key" << "key" << 0 << 5;
    QTest::newRow("underscore") << "_key key_ key" << "key" << 0 << 10;
    QTest::newRow("overlapping candidates") << "aaa aa" << "aa" << 0 << 4;
    QTest::newRow("from skips earlier") << "key key" << "key" << 1 << 4;
    QTest::newRow("from inside a word") << "xkey" << "key" << 1 << -1;
    QTest::newRow("none") << "keys" << "key" << 0 << -1;
    QTest::newRow("empty word") << "key" << "" << 0 << -1;
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("\xc3\xbckey key") << "key" << 0 << 5;
    // A byte outside UTF-8 counts as its Windows-1252 character.
    QTest::newRow("8-bit letter before") << ByteText::decode("\xe9key key") << "key" << 0 << 5;
    QTest::newRow("8-bit letter after") << ByteText::decode("key\x9c key") << "key" << 0 << 5;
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

void TestTextBuffer::findChar()
{
    TextBuffer buffer;
    buffer.setText(QStringLiteral("a=b;c=d"));
    QCOMPARE(buffer.findChar(QLatin1Char('=')), 1);
    QCOMPARE(buffer.findChar(QLatin1Char('='), 2), 5);
    QCOMPARE(buffer.findChar(QLatin1Char(';'), 4), -1);
}

void TestTextBuffer::replace()
{
    TextBuffer buffer;
    buffer.setText(QStringLiteral("<$IP> and <$IP>"));
    buffer.replace(0, 5, QStringLiteral("10.0.0.1"));
    QCOMPARE(buffer.text(), QStringLiteral("10.0.0.1 and <$IP>"));
    QCOMPARE(buffer.mid(13), QStringLiteral("<$IP>"));
}

void TestTextBuffer::loadSaveBytesUnchanged()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.htm"));
    const QByteArray bytes("line\r\nzwei\xc3\xa4\r\n\tlast\n");
    {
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
    QVERIFY(buffer.saveFile(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
}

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
    QCOMPARE(QFile::permissions(path) & 0x7077,
             QFileDevice::Permissions(TextBuffer::DefaultPermissions) & 0x7077);
    QVERIFY(buffer.saveFile(path, TextBuffer::OwnerOnly));
    QCOMPARE(QFile::permissions(path) & 0x7077,
             QFileDevice::Permissions(TextBuffer::OwnerOnly) & 0x7077);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.txt"});
}

QTEST_GUILESS_MAIN(TestTextBuffer)
#include "tst_textbuffer.moc"
