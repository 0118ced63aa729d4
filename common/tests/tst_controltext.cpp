/*
 * Checks which characters count as controls and what masking does to text that came from bytes.
 * everyCodeUnit() compares isControl() with a set built by hand. masked() runs once for each row
 * of masked_data(): it decodes the bytes, masks the text in both modes and encodes the result, so
 * even bytes outside UTF-8 can be compared exactly.
 */
#include "common/ByteText.h"
#include "common/ControlText.h"

#include <QtTest>

class TestControlText : public QObject
{
    Q_OBJECT
private slots:
    void everyCodeUnit();
    void masked_data();
    void masked();
};

// Each code unit of the Basic Multilingual Plane against a list written out
// by hand from the Unicode charts.
void TestControlText::everyCodeUnit()
{
    QSet<char16_t> controls;
    for (char16_t u = 0x00; u <= 0x1f; ++u)
        controls.insert(u);
    for (char16_t u = 0x7f; u <= 0x9f; ++u)
        controls.insert(u);
    for (char16_t u : {0x061C, 0x200E, 0x200F, 0x2028, 0x2029, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066,
                       0x2067, 0x2068, 0x2069})
        controls.insert(u);
    // A set drops duplicates, so a value listed twice above would make the sum fall short.
    QCOMPARE(controls.size(), 32 + 33 + 14);
    // The counter is wider than a code unit: a char16_t would wrap from 0xFFFF to 0 and the loop
    // would not end.
    for (char32_t u = 0; u <= 0xffff; ++u) {
        // Surrogates are left out here; the lone ones that stand for raw bytes are covered by
        // masked().
        if (QChar::isSurrogate(u))
            continue;
        const bool expected = controls.contains(char16_t(u));
        if (ControlText::isControl(char16_t(u)) != expected)
            QFAIL(qPrintable(QStringLiteral("U+%1").arg(uint(u), 4, 16, QLatin1Char('0'))));
    }
}

void TestControlText::masked_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("kept"); // RawBytes::Keep
    QTest::addColumn<QByteArray>("shown"); // RawBytes::Mask
    QTest::newRow("plain") << QByteArray("Bad Request") << QByteArray("Bad Request") << QByteArray("Bad Request");
    // Only the escape character itself is replaced; "[31m" stays as ordinary text.
    QTest::newRow("line break and escape sequence")
        << QByteArray("Bad\nForged log line\x1b[31m") << QByteArray("Bad?Forged log line?[31m")
        << QByteArray("Bad?Forged log line?[31m");
    // The length is given because the text holds a NUL, where the constructor would otherwise
    // stop.
    QTest::newRow("NUL, CR, tab, DEL") << QByteArray("a\0b\rc\td\x7f", 8) << QByteArray("a?b?c?d?")
                                       << QByteArray("a?b?c?d?");
    // C2 85 and C2 9B are valid UTF-8 for U+0085 and U+009B, so both modes mask them, unlike the
    // raw bytes further down.
    QTest::newRow("decoded C1: NEL and CSI") << QByteArray("x\xc2\x85y\xc2\x9bz") << QByteArray("x?y?z")
                                             << QByteArray("x?y?z");
    // The literals are split because a hex escape takes in every hex digit after it: "\xa8b" would
    // be one escape.
    QTest::newRow("line and paragraph separators") << QByteArray("a\xe2\x80\xa8" "b\xe2\x80\xa9" "c")
                                                   << QByteArray("a?b?c") << QByteArray("a?b?c");
    QTest::newRow("bidi override and isolate") << QByteArray("gpj.\xe2\x80\xae" "exe \xe2\x81\xa6" "x\xe2\x81\xa9")
                                               << QByteArray("gpj.?exe ?x?") << QByteArray("gpj.?exe ?x?");
    QTest::newRow("Arabic letter mark, LRM, RLM") << QByteArray("\xd8\x9c" "a\xe2\x80\x8e" "b\xe2\x80\x8f")
                                                  << QByteArray("?a?b?") << QByteArray("?a?b?");
    // Windows-1252 dash, quotes and guillemet: the user's own bytes.
    QTest::newRow("raw 8-bit text 0x80..0x9F") << QByteArray("\x96 \x93q\x94 \x9b") << QByteArray("\x96 \x93q\x94 \x9b")
                                               << QByteArray("? ?q? ?");
    QTest::newRow("raw bytes above 0x9F stay") << QByteArray("L\xe9.htm \xa0\xff") << QByteArray("L\xe9.htm \xa0\xff")
                                               << QByteArray("L\xe9.htm \xa0\xff");
    // 0x80, 0x93, 0x9F and 0x90 occur here inside valid sequences, so they are not escapes and
    // RawBytes::Mask leaves them.
    QTest::newRow("UTF-8 letters stay") << QByteArray("p\xc3\xa4ge \xe2\x80\x93 \xf0\x9f\x90\xa6")
                                        << QByteArray("p\xc3\xa4ge \xe2\x80\x93 \xf0\x9f\x90\xa6")
                                        << QByteArray("p\xc3\xa4ge \xe2\x80\x93 \xf0\x9f\x90\xa6");
}

void TestControlText::masked()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, kept);
    QFETCH(QByteArray, shown);
    // A raw 0x96 becomes U+DC96 here; Keep lets encode() turn it back into 0x96, Mask has made it
    // "?".
    const QString text = ByteText::decode(bytes);
    QCOMPARE(ByteText::encode(ControlText::masked(text, ControlText::RawBytes::Keep)), kept);
    QCOMPARE(ByteText::encode(ControlText::masked(text, ControlText::RawBytes::Mask)), shown);
}

// No widget is used, so a QCoreApplication is enough and the test needs no display.
QTEST_GUILESS_MAIN(TestControlText)
#include "tst_controltext.moc"
