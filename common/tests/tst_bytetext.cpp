#include "common/ByteText.h"

#include <QRandomGenerator>
#include <QtTest>

// Bytes to text and back: valid UTF-8 reads as UTF-8, every other byte as
// its escape, and whatever the bytes, they come back unchanged.
class TestByteText : public QObject
{
    Q_OBJECT
private slots:
    void decodeAndEncode_data();
    void decodeAndEncode();
    void encodeWidgetText_data();
    void encodeWidgetText();
    void escapedByte();
    void randomBytesRoundTrip();
};

namespace {

QString units(std::initializer_list<char16_t> list)
{
    QString text;
    for (char16_t u : list)
        text += QChar(u);
    return text;
}

QString escape(uchar b)
{
    return QString(QChar(char16_t(0xDC00 + b)));
}

} // namespace

void TestByteText::decodeAndEncode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("ASCII") << QByteArray("Key=value;\r\n") << QStringLiteral("Key=value;\r\n");
    QTest::newRow("NUL") << QByteArray("a\0b", 3) << units({u'a', 0, u'b'});
    for (int b = 0x80; b <= 0xFF; ++b)
        QTest::addRow("byte %02X alone", b) << QByteArray(1, char(b)) << escape(uchar(b));

    QTest::newRow("two-byte sequence") << QByteArray("\xc3\xa9") << units({0xE9});
    QTest::newRow("three-byte sequence") << QByteArray("\xe2\x82\xac") << units({0x20AC});
    QTest::newRow("four-byte sequence") << QByteArray("\xf0\x9f\x98\x80") << units({0xD83D, 0xDE00});
    QTest::newRow("pair whose low half looks like an escape")
        << QByteArray("\xf0\x90\x82\x80") << units({0xD800, 0xDC80});
    QTest::newRow("largest code point") << QByteArray("\xf4\x8f\xbf\xbf") << units({0xDBFF, 0xDFFF});
    QTest::newRow("byte order mark kept") << QByteArray("\xef\xbb\xbfx") << units({0xFEFF, u'x'});
    QTest::newRow("replacement character itself") << QByteArray("\xef\xbf\xbd") << units({0xFFFD});

    QTest::newRow("Latin-1 among UTF-8")
        << QByteArray("caf\xe9 \xc3\xa9t\xe9")
        << (QStringLiteral("caf") + escape(0xE9) + QStringLiteral(" \u00e9t") + escape(0xE9));
    QTest::newRow("cut sequence") << QByteArray("\xe2\x82" "A") << (escape(0xE2) + escape(0x82) + QStringLiteral("A"));
    QTest::newRow("cut at the end")
        << QByteArray("a\xf0\x9f\x98") << (QStringLiteral("a") + escape(0xF0) + escape(0x9F) + escape(0x98));
    QTest::newRow("continuation without lead")
        << QByteArray("\x80" "A\xbf") << (escape(0x80) + QStringLiteral("A") + escape(0xBF));
    QTest::newRow("overlong two bytes") << QByteArray("\xc0\xaf") << (escape(0xC0) + escape(0xAF));
    QTest::newRow("overlong two bytes, C1") << QByteArray("\xc1\xbf") << (escape(0xC1) + escape(0xBF));
    QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << (escape(0xE0) + escape(0x80) + escape(0xAF));
    QTest::newRow("overlong four bytes")
        << QByteArray("\xf0\x80\x80\xaf") << (escape(0xF0) + escape(0x80) + escape(0x80) + escape(0xAF));
    QTest::newRow("high surrogate in UTF-8")
        << QByteArray("\xed\xa0\x80") << (escape(0xED) + escape(0xA0) + escape(0x80));
    // The UTF-8 form of an escape is not read as that escape.
    QTest::newRow("escape's own code in UTF-8")
        << QByteArray("\xed\xb3\xa9") << (escape(0xED) + escape(0xB3) + escape(0xA9));
    QTest::newRow("beyond U+10FFFF")
        << QByteArray("\xf4\x90\x80\x80") << (escape(0xF4) + escape(0x90) + escape(0x80) + escape(0x80));
    QTest::newRow("lead bytes F5 to FF")
        << QByteArray("\xf5\x80\xfe\xff") << (escape(0xF5) + escape(0x80) + escape(0xFE) + escape(0xFF));
    QTest::newRow("Windows-1252 text")
        << QByteArray("\x93Gr\xfc\xdf" "e\x94 \x80 5")
        << (escape(0x93) + QStringLiteral("Gr") + escape(0xFC) + escape(0xDF) + QStringLiteral("e") + escape(0x94)
            + QStringLiteral(" ") + escape(0x80) + QStringLiteral(" 5"));
}

void TestByteText::decodeAndEncode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(ByteText::decode(bytes), text);
    QCOMPARE(ByteText::encode(text), bytes);
}

void TestByteText::encodeWidgetText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("typed letters")
        << QStringLiteral("Gr\u00fc\u00dfe \u20ac") << QByteArray("Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac");
    QTest::newRow("typed emoji") << units({0xD83D, 0xDE00}) << QByteArray("\xf0\x9f\x98\x80");
    QTest::newRow("escape kept beside an edit")
        << (QStringLiteral("\u00e9") + escape(0xE9)) << QByteArray("\xc3\xa9\xe9");
    QTest::newRow("lone high surrogate") << units({u'a', 0xD800, u'b'}) << QByteArray("a\xef\xbf\xbd" "b");
    QTest::newRow("high surrogate at the end") << units({u'a', 0xD83D}) << QByteArray("a\xef\xbf\xbd");
    QTest::newRow("lone low surrogate below the escapes") << units({0xDC7F}) << QByteArray("\xef\xbf\xbd");
    QTest::newRow("lone low surrogate above the escapes") << units({0xDD00}) << QByteArray("\xef\xbf\xbd");
}

void TestByteText::encodeWidgetText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(ByteText::encode(text), bytes);
}

void TestByteText::escapedByte()
{
    const QString text = escape(0xE9) + units({0xD800, 0xDC80, u'x', 0xDCFF});
    QCOMPARE(ByteText::escapedByte(text, 0), std::optional<quint8>(0xE9));
    QCOMPARE(ByteText::escapedByte(text, 1), std::nullopt);
    QCOMPARE(ByteText::escapedByte(text, 2), std::nullopt); // second half of a pair
    QCOMPARE(ByteText::escapedByte(text, 3), std::nullopt);
    QCOMPARE(ByteText::escapedByte(text, 4), std::optional<quint8>(0xFF));
}

void TestByteText::randomBytesRoundTrip()
{
    // A fixed seed, so that a failure can be repeated.
    QRandomGenerator random(20240229);
    // Pieces that make valid, cut and broken sequences more likely than
    // plain random bytes would.
    const QByteArrayList pieces = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xed\xb3",
                                   "\xf4\x90",     "\xc0",         "a",                QByteArray(1, '\0')};
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes;
        const int length = int(random.bounded(48));
        while (bytes.size() < length) {
            if (random.bounded(4) == 0)
                bytes += pieces.at(int(random.bounded(pieces.size())));
            else
                bytes += char(random.bounded(256));
        }
        const QString text = ByteText::decode(bytes);
        QVERIFY2(ByteText::encode(text) == bytes, bytes.toHex(' ').constData());
        // Decoded text is a fixed point, and never holds a lone high
        // surrogate, which could swallow an escape behind it.
        QCOMPARE(ByteText::decode(ByteText::encode(text)), text);
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i).isHighSurrogate())
                QVERIFY(i + 1 < text.size() && text.at(i + 1).isLowSurrogate());
        }
    }
}

QTEST_GUILESS_MAIN(TestByteText)
#include "tst_bytetext.moc"
