/*
 * Feeds raw header bytes to MailHeader::parse and compares the decoded fields with the text a
 * reader should see. A table of Subject values goes through one test function, once per row, each
 * value wrapped in a one-line header. A second test parses several lines at once, which brings in
 * unfolding, the From field and a repeated Subject. The parser is called directly on bytes, so no
 * mailbox or connection takes part.
 */
#include "core/MailHeader.h"

#include <QtTest>

// Who wrote and about what, from a header as servers send it: encoded
// words in their charsets, folded lines, and text that must not reach a
// notification as it came (controls, direction overrides, no end).
class TestMailHeader : public QObject
{
    Q_OBJECT
private slots:
    void subjectDecoded_data();
    void subjectDecoded();
    void fromAndSubjectOfFoldedHeader();
};

void TestMailHeader::subjectDecoded_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QByteArray("Meeting at noon") << QStringLiteral("Meeting at noon");
    // The base64 layer comes off first and gives the bytes 43 61 66 C3 A9 20 E2 98 95; only then
    // does the charset turn them into characters.
    QTest::newRow("base64, UTF-8") << QByteArray("=?UTF-8?B?Q2Fmw6kg4piV?=") << QStringLiteral("Caf\u00e9 \u2615");
    QTest::newRow("quoted-printable, ISO-8859-1")
        << QByteArray("=?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=") << QStringLiteral("Gr\u00fc\u00dfe aus K\u00f6ln");
    QTest::newRow("quoted-printable, UTF-8, lower case")
        << QByteArray("=?utf-8?q?=C3=A9t=C3=A9?=") << QStringLiteral("\u00e9t\u00e9");
    // Byte A4 is the euro sign in this charset but the currency sign in ISO-8859-1, so the row
    // fails if one is taken for the other.
    QTest::newRow("other charset: ISO-8859-15") << QByteArray("=?ISO-8859-15?B?pDEwMA==?=")
                                                << QStringLiteral("\u20ac100");
    QTest::newRow("other charset: KOI8-R") << QByteArray("=?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?=")
                                           << QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442");
    // Blanks between encoded words belong to neither; text around them stays.
    QTest::newRow("adjacent words joined") << QByteArray("Re: =?UTF-8?Q?a?= =?UTF-8?Q?b?= end")
                                           << QStringLiteral("Re: ab end");
    QTest::newRow("language suffix") << QByteArray("=?UTF-8*de?Q?Hallo?=") << QStringLiteral("Hallo");
    QTest::newRow("unknown charset kept as written") << QByteArray("=?x-nonesuch?Q?abc?=")
                                                     << QStringLiteral("=?x-nonesuch?Q?abc?=");
    QTest::newRow("raw UTF-8 bytes") << QByteArray("Caf\xc3\xa9") << QStringLiteral("Caf\u00e9");
    // A lone E9 is not valid UTF-8, so here each byte has to count as one character.
    QTest::newRow("raw Latin-1 bytes") << QByteArray("Caf\xe9") << QStringLiteral("Caf\u00e9");
    QTest::newRow("control characters taken out")
        << QByteArray("=?UTF-8?Q?Alert=1B[31m_red=07?=") << QStringLiteral("Alert[31m red");
    // The payload has a line feed behind "one". It becomes a blank, whereas the escape and bell
    // characters of the row above leave nothing behind.
    QTest::newRow("encoded line break cannot forge a line")
        << QByteArray("=?UTF-8?B?b25lCkZvcmdlZDogdHdv?=") << QStringLiteral("one Forged: two");
    QTest::newRow("bidi override taken out") << QByteArray("=?UTF-8?B?R3LDvMOfZSDigK5ldmls?=")
                                             << QStringLiteral("Gr\u00fc\u00dfe evil");
    // 119 letters and the ellipsis make 120 characters in all.
    QTest::newRow("cut to a sane length") << QByteArray(200, 'x') << QString(119, QLatin1Char('x')) + QChar(0x2026);
}

void TestMailHeader::subjectDecoded()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, shown);
    QCOMPARE(MailHeader::parse("Subject: " + value + "\r\n").subject, shown);
}

void TestMailHeader::fromAndSubjectOfFoldedHeader()
{
    // A fold, whether it continues with a blank or a tab, comes out as one blank, and the first of
    // two Subject lines wins.
    const MailHeader header = MailHeader::parse("Date: Sat, 02 Jan 2027 01:00:00 +0000\r\n"
                                                "From: =?ISO-8859-1?Q?J=FCrgen?=\r\n <j@example.org>\r\n"
                                                "Subject: first line\r\n\tsecond line\r\n"
                                                "Subject: a second subject is not read\r\n\r\n");
    QCOMPARE(header.from, QStringLiteral("J\u00fcrgen <j@example.org>"));
    QCOMPARE(header.subject, QStringLiteral("first line second line"));
}

QTEST_GUILESS_MAIN(TestMailHeader)
#include "tst_mailheader.moc"
