/*
 * Checks how markers in a template are replaced and how a link's template becomes its page file.
 * The replacement is tried on decoded text and on raw bytes, against written-out results and
 * against a separate reference that also judges random input. The page tests go through
 * prepareLink, which starts the tracker, writes a template and selects the link in the publish
 * state; they then set what the case needs, render, and read the page back from disk. The page's
 * date comes from the fixture, so whole pages can be compared byte for byte.
 */
#include "fakes/TrackerFixture.h"

#include "common/ByteText.h"

#include "publish/MarkerSearch.h"
#include "publish/PageRenderer.h"
#include "publish/PublishRun.h"
#include "reference/ReplaceMarkerReference.h"

#include <QElapsedTimer>
#include <QtTest>

#include <dirent.h>
#include <random>
#include <fcntl.h>
#include <unistd.h>

// Rendering a link's template into its page.
class TestPageRenderer : public QObject
{
    Q_OBJECT
private slots:
    void replaceMarker_data();
    void replaceMarker();
    void replaceMarkerInEightBitText_data();
    void replaceMarkerInEightBitText();
    void replaceMarkerAsTheRulesRead_data();
    void replaceMarkerAsTheRulesRead();
    void replaceMarkerAsTheRulesReadOnMixedPieces();
    void foldingsToAsciiAreKnown();
    void onlineAndOfflinePages_data();
    void onlineAndOfflinePages();
    void templatePathLosesLeadingBlanks();
    void missingTemplateFails_data();
    void missingTemplateFails();
    void progressMaximumIsBounded();
    void eightBitTemplateKeepsItsBytes();
    void pageBehindALinkIsWrittenThere();
    void eightBitFileNamesAreTheirOwnBytes();
    void linksPutIPv6AddressesInBrackets();
    void renderingIsLinear();
};

void TestPageRenderer::replaceMarker_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("marker");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("expected");
    const QString ip = QStringLiteral("NOT.ON.LINE.NOW");
    QTest::newRow("three times") << "a NOT.ON.LINE.NOW b NOT.ON.LINE.NOW c NOT.ON.LINE.NOW" << ip << "1.2.3.4"
                                 << "a 1.2.3.4 b 1.2.3.4 c 1.2.3.4";
    // An occurrence is left alone when a letter or digit of the marker would touch another letter
    // or digit outside it. Here the x touches the N; in the next row the W touches the 7.
    QTest::newRow("letter before") << "xNOT.ON.LINE.NOW" << ip << "1.2.3.4" << "xNOT.ON.LINE.NOW";
    QTest::newRow("digit after") << "NOT.ON.LINE.NOW7" << ip << "1.2.3.4" << "NOT.ON.LINE.NOW7";
    QTest::newRow("between tags, quotes, slashes")
        << "<b>NOT.ON.LINE.NOW</b>\"NOT.ON.LINE.NOW\"/NOT.ON.LINE.NOW/" << ip << "I"
        << "<b>I</b>\"I\"/I/";
    // This marker begins and ends with signs, so the letters beside it do not matter.
    QTest::newRow("punctuation marker glued to tags") << "<td><$DateTime></td>x<$DateTime>y"
                                                      << "<$DateTime>" << "T" << "<td>T</td>xTy";
    QTest::newRow("any case") << "not.on.line.now and Not.On.Line.Now" << ip << "I" << "I and I";
    QTest::newRow("replacement holds its marker") << "see http here and http" << "http" << "http://a/"
                                                  << "see http://a/ here and http://a/";
    QTest::newRow("empty marker") << "unchanged" << "" << "x" << "unchanged";
    QTest::newRow("line ends kept") << "a\r\nNOT.ON.LINE.NOW\r\n" << ip << "I" << "a\r\nI\r\n";
    // The character before an occurrence is the one in the buffer as it is
    // being rewritten: after a replacement, the replacement's last one.
    QTest::newRow("right behind a replacement ending in a digit") << "IP.IP." << "IP." << "127.0.0.1"
                                                                 << "127.0.0.1IP.";
    QTest::newRow("right behind a replacement ending in a sign") << "IP.IP." << "IP." << "[x]" << "[x][x]";
    // The first IP. becomes 1. The second now stands behind that digit and is skipped. The third
    // stands behind the full stop of the skipped one and is replaced, which gives 1IP.1.
    QTest::newRow("behind a skipped occurrence") << "IP.IP.IP." << "IP." << "1" << "1IP.1";
    QTest::newRow("word inside word skipped, later one taken") << "NOT.ON.LINE.NOWx NOT.ON.LINE.NOW" << ip << "I"
                                                               << "NOT.ON.LINE.NOWx I";
}

void TestPageRenderer::replaceMarker()
{
    QFETCH(QString, text);
    QFETCH(QString, marker);
    QFETCH(QString, replacement);
    QFETCH(QString, expected);
    QCOMPARE(PageRenderer::replaceMarker(text, marker, replacement), expected);
}

void TestPageRenderer::replaceMarkerInEightBitText_data()
{
    // Bytes as a template and the settings file hold them: a byte outside
    // UTF-8 stands for its Windows-1252 character.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray ip = "NOT.ON.LINE.NOW";
    // E9 is an accented e and 9C, in the next row, the oe ligature. Both are letters, so they
    // protect the marker as an ASCII letter would.
    QTest::newRow("8-bit letter before")
        << QByteArray("\xe9NOT.ON.LINE.NOW") << ip << QByteArray("\xe9NOT.ON.LINE.NOW");
    QTest::newRow("8-bit letter after")
        << QByteArray("NOT.ON.LINE.NOW\x9c") << ip << QByteArray("NOT.ON.LINE.NOW\x9c");
    QTest::newRow("UTF-8 letter before") << QByteArray("\xc3\xa9NOT.ON.LINE.NOW") << ip
                                         << QByteArray("\xc3\xa9NOT.ON.LINE.NOW");
    // D7 and F7 are the multiplication and division signs, 93 and 94 curly quotes. None is a
    // letter, so both markers are replaced although the bytes lie above ASCII.
    QTest::newRow("8-bit signs around") << QByteArray("\xd7NOT.ON.LINE.NOW\xf7 \x93NOT.ON.LINE.NOW\x94") << ip
                                        << QByteArray("\xd7R\xf7 \x93R\x94");
    QTest::newRow("bytes beside a punctuation marker")
        << QByteArray("\xff\xe9<$DateTime>\xe9\xfe") << QByteArray("<$DateTime>") << QByteArray("\xff\xe9R\xe9\xfe");
    // The marker is found as single bytes in either case and as UTF-8. The fourth word is followed
    // by an s, which touches the marker's last letter, so it stays.
    QTest::newRow("8-bit marker, any case, either form")
        << QByteArray("\xe9t\xe9 \xc9T\xc9 \xc3\xa9t\xc3\xa9 \xe9t\xe9s") << QByteArray("\xc9t\xc9")
        << QByteArray("R R R \xe9t\xe9s");
    // The rule looks at each end of the marker separately. The left end is a sign; the right end
    // is a letter, so the closing bracket lets the replacement happen and a further letter
    // prevents it.
    QTest::newRow("8-bit marker ending in a letter")
        << QByteArray("<\xab\xe0> <\xab\xe0\xe0>") << QByteArray("<\xab\xe0") << QByteArray("R> <\xab\xe0\xe0>");
}

void TestPageRenderer::replaceMarkerInEightBitText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, marker);
    QFETCH(QByteArray, expected);
    const QString page
        = PageRenderer::replaceMarker(ByteText::decode(text), ByteText::decode(marker), QStringLiteral("R"));
    QCOMPARE(ByteText::encode(page), expected);
}

void TestPageRenderer::replaceMarkerAsTheRulesRead_data()
{
    // Template, marker and replacement as bytes; what is expected is what
    // the rules read literally give (ReplaceMarkerReference).
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("marker");
    QTest::addColumn<QByteArray>("replacement");
    const QByteArray ip = "NOT.ON.LINE.NOW";
    QTest::newRow("at start and end") << QByteArray("NOT.ON.LINE.NOW mid NOT.ON.LINE.NOW") << ip << QByteArray("1.2.3.4");
    QTest::newRow("whole text") << ip << ip << QByteArray("1.2.3.4");
    // The two occurrences shield each other: the W of the first touches the N of the second, so
    // neither is replaced.
    QTest::newRow("adjacent word markers") << QByteArray("NOT.ON.LINE.NOWNOT.ON.LINE.NOW") << ip << QByteArray("a");
    QTest::newRow("adjacent punctuation markers") << QByteArray("<$DateTime><$DateTime><$DateTime>")
                                                  << QByteArray("<$DateTime>") << QByteArray("T");
    QTest::newRow("adjacent, replacement ends in a sign") << QByteArray("IP.IP.IP.") << QByteArray("IP.")
                                                         << QByteArray("[x]");
    // With nothing put in, the character before the next occurrence is the one that stood before
    // the removed marker. The first IP. is kept because of the a, the other three go, and "aIP. "
    // remains.
    QTest::newRow("adjacent, empty replacement") << QByteArray("aIP.IP. IP.IP.") << QByteArray("IP.") << QByteArray();
    QTest::newRow("8-bit letter before and after")
        << QByteArray("\xe9NOT.ON.LINE.NOW NOT.ON.LINE.NOW\xe9 \xd7NOT.ON.LINE.NOW\xd7") << ip << QByteArray("I");
    QTest::newRow("UTF-8 letters around") << QByteArray("\xc3\xa9NOT.ON.LINE.NOW NOT.ON.LINE.NOW\xc3\xa9") << ip
                                          << QByteArray("I");
    QTest::newRow("UTF-8 sign around, then a marker") << QByteArray("\xc3\x97NOT.ON.LINE.NOW\xe2\x80\x94") << ip
                                                      << QByteArray("I");
    // Both characters take four bytes in UTF-8 and two units in UTF-16. The first is a symbol, the
    // second a mathematical letter, so the byte search and the text search must agree on what a
    // neighbour is.
    QTest::newRow("supplementary character around")
        << QByteArray("\xf0\x9f\x98\x80NOT.ON.LINE.NOW\xf0\x9d\x90\x80 \xf0\x9d\x90\x80NOT.ON.LINE.NOW") << ip
        << QByteArray("I");
    // C3 and A9 stand alone here. ED B3 A9 has the shape of a UTF-8 sequence, but it would encode
    // a lone surrogate, U+DCE9, which UTF-8 does not allow.
    QTest::newRow("broken UTF-8 around") << QByteArray("\xc3NOT.ON.LINE.NOW\xa9 \xed\xb3\xa9NOT.ON.LINE.NOW") << ip
                                         << QByteArray("I");
    QTest::newRow("marker bytes inside a UTF-8 sequence") << QByteArray("\xc3\xa9\xc3\xa9 \xa9") << QByteArray("\xa9")
                                                           << QByteArray("R");
    QTest::newRow("8-bit marker in either form and case") << QByteArray("\xc9t\xc9 \xc3\xa9T\xc3\xa9 \xe9t\xe9x")
                                                           << QByteArray("\xe9t\xe9") << QByteArray("R");
    // 8A and C5 A0 are the same capital S with caron, 9A is the small one. All three match the
    // marker, although no byte sequence in the page equals it.
    QTest::newRow("UTF-8 marker, 8-bit page") << QByteArray("\x8a \xc5\xa0 \x9a") << QByteArray("\xc5\xa1")
                                              << QByteArray("R");
    QTest::newRow("case differences") << QByteArray("not.on.line.now NoT.oN.LiNe.NoW NOT.ON.LINE.NOW") << ip
                                      << QByteArray("I");
    // The Kelvin sign folds to k, so the first word matches kiss. The second word shows long s
    // folding to s, but its letters read ssik, so it does not match.
    QTest::newRow("Kelvin sign and long s") << QByteArray("\xe2\x84\xaaiss \xc5\xbf\xc5\xbfik KISS") << QByteArray("kiss")
                                            << QByteArray("R");
    QTest::newRow("empty marker") << QByteArray("anything at all") << QByteArray() << QByteArray("x");
    QTest::newRow("empty template") << QByteArray() << ip << QByteArray("x");
    QTest::newRow("replacement holds the marker") << QByteArray("http http://x http") << QByteArray("http")
                                                  << QByteArray("<a href=\"http://h/\">http://h/</a>");
    QTest::newRow("replacement is the marker") << QByteArray("IP IP") << QByteArray("IP") << QByteArray("IP");
    QTest::newRow("replacement ends in a letter before a marker") << QByteArray("IPIP IPIP") << QByteArray("IP")
                                                                  << QByteArray("\xe9");
    // The inserted C3 lands directly before A9, and together they read as one UTF-8 letter
    // although neither came from such a pair. The byte and text forms must still give the same
    // page.
    QTest::newRow("replacement ends in a stray byte") << QByteArray("IP\xa9 IP") << QByteArray("IP")
                                                      << QByteArray("\xc3");
    QTest::newRow("marker longer than the text") << QByteArray("NOT.ON") << ip << QByteArray("x");
    QTest::newRow("line ends") << QByteArray("a\r\nNOT.ON.LINE.NOW\r\nNOT.ON.LINE.NOW\n") << ip << QByteArray("I");
}

void TestPageRenderer::replaceMarkerAsTheRulesRead()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, marker);
    QFETCH(QByteArray, replacement);
    // The expected page is worked out on decoded text and encoded again for the byte comparison,
    // so both entry points are held to one result.
    const QString want = ReplaceMarkerReference::reference(ByteText::decode(text), ByteText::decode(marker),
                                                           ByteText::decode(replacement));
    QCOMPARE(PageRenderer::replaceMarkerInBytes(text, ByteText::decode(marker), ByteText::decode(replacement)),
             ByteText::encode(want));
    QCOMPARE(PageRenderer::replaceMarker(ByteText::decode(text), ByteText::decode(marker),
                                         ByteText::decode(replacement)),
             want);
}

void TestPageRenderer::replaceMarkerAsTheRulesReadOnMixedPieces()
{
    // Templates, markers and replacements strung together from pieces that
    // meet in every way: letters, digits, signs, case variants, 8-bit and
    // broken UTF-8 bytes, characters whose folding crosses forms.
    const QByteArrayList pieces = {"N", "n", "IP.", "ip.", "x", "7", " ", "<", ">", "_", "\xe9", "\xc9", "\xc3\xa9",
                                   "\xc3", "\xa9", "\x8a", "\xc5\xa0", "\xe2\x84\xaa", "k", "K", "\xc5\xbf", "s",
                                   "\xf0\x9f\x98\x80", "\xf0\x9d\x90\x80", "\xed\xb3\xa9", "\xd7"};
    // The fixed seed gives the same strings on each run, so a failing round can be repeated.
    std::mt19937 random(2026);
    // Strings together between none and the given number of pieces. C3 and A9 are also pieces of
    // their own, so valid letters can arise from two broken halves.
    const auto string = [&](int most) {
        QByteArray out;
        for (int n = int(random() % unsigned(most + 1)); n > 0; --n)
            out += pieces[qsizetype(random() % unsigned(pieces.size()))];
        return out;
    };
    for (int round = 0; round < 20000; ++round) {
        const QByteArray text = string(12);
        QByteArray marker = string(3);
        // Mostly a marker taken from the text, so that it is found.
        if (round % 4 != 0 && !text.isEmpty()) {
            // Cuts one to four bytes at any position, even in the middle of a UTF-8 sequence, and
            // fewer when the text ends sooner. One round in four keeps the independent marker,
            // which may be empty.
            const qsizetype at = qsizetype(random() % unsigned(text.size()));
            marker = text.mid(at, 1 + qsizetype(random() % 4));
        }
        const QByteArray replacement = string(2);
        const QString want = ReplaceMarkerReference::reference(ByteText::decode(text), ByteText::decode(marker),
                                                               ByteText::decode(replacement));
        const QByteArray got
            = PageRenderer::replaceMarkerInBytes(text, ByteText::decode(marker), ByteText::decode(replacement));
        // The strings are printed in hex, since many of them are not readable text; the bytes can
        // be copied from there into a data row.
        if (got != ByteText::encode(want))
            QFAIL(qPrintable(QStringLiteral("template %1 marker %2 replacement %3: got %4, want %5")
                                 .arg(QString::fromLatin1(text.toHex()), QString::fromLatin1(marker.toHex()),
                                      QString::fromLatin1(replacement.toHex()), QString::fromLatin1(got.toHex()),
                                      QString::fromLatin1(ByteText::encode(want).toHex()))));
    }
}

void TestPageRenderer::foldingsToAsciiAreKnown()
{
    // The byte search skips bytes above ASCII for a marker that begins with
    // an ASCII letter unless something beyond ASCII folds to that letter.
    QList<char32_t> found;
    // Goes through all code points above ASCII. The Kelvin sign, U+212A, is such a case, as it
    // folds to k. A Qt with newer Unicode tables that adds another one fails here before the byte
    // search misses it in a page.
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (QChar::toCaseFolded(c) < 0x80)
            found << c;
    }
    const QList<char32_t> known(MarkerSearch::FoldingToAscii.begin(), MarkerSearch::FoldingToAscii.end());
    // Code points are found in rising order, so the known list has to be sorted the same way.
    QCOMPARE(found, known);
}

namespace {
// Four places can change: the address, the two whole sentences about the servers, which are
// markers themselves, and the date.
const QByteArray Template = "<html><p>IP: NOT.ON.LINE.NOW</p>\r\n"
                            "<p>HTTP Server NOT available</p>\r\n"
                            "<p>FTP Server NOT available</p>\r\n"
                            "<p><$DateTime></p></html>\r\n";

// Written without the Text flag, so the line ends stay as given; an existing file is replaced.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The link is changed only after StartTracker, which reads the settings. The template goes to the
// path the link already holds, and gLink tells the renderer which slot to take.
void prepareLink(TrackerFixture &f, int slot)
{
    f.tracker->StartTracker();
    LinkProfile &link = f.records.links[slot];
    link.Active = true;
    writeFile(f.path(link.Template), Template);
    f.tracker->publish().state().gLink = qint16(slot);
}
} // namespace

void TestPageRenderer::onlineAndOfflinePages_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("autoHttp");
    QTest::addColumn<bool>("autoFtp");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray stamp = "Sunday, December 20, 2026 / 3:07:45 PM";
    // Both link switches are on, yet an offline page gets neither links nor address: being offline
    // outweighs them.
    QTest::newRow("offline: date only") << false << true << true
                                        << "<html><p>IP: NOT.ON.LINE.NOW</p>\r\n<p>HTTP Server NOT available</p>\r\n"
                                           "<p>FTP Server NOT available</p>\r\n<p>"
            + stamp + "</p></html>\r\n";
    QTest::newRow("online, links off") << true << false << false
                                       << "<html><p>IP: 192.0.2.7</p>\r\n<p>HTTP Server NOT available</p>\r\n"
                                          "<p>FTP Server NOT available</p>\r\n<p>"
            + stamp + "</p></html>\r\n";
    // The sentence about each server gives way to a link built from the address, while the tags
    // around it stay.
    QTest::newRow("online, links on")
        << true << true << true
        << "<html><p>IP: 192.0.2.7</p>\r\n<p><a href=\"http://192.0.2.7/\">http://192.0.2.7/</a></p>\r\n"
           "<p><a href=\"ftp://192.0.2.7/\">ftp://192.0.2.7/</a></p>\r\n<p>"
            + stamp + "</p></html>\r\n";
}

void TestPageRenderer::onlineAndOfflinePages()
{
    QFETCH(bool, online);
    QFETCH(bool, autoHttp);
    QFETCH(bool, autoFtp);
    QFETCH(QByteArray, expected);
    TrackerFixture f;
    prepareLink(f, 2);
    f.records.links[2].AutoHTTP = autoHttp;
    f.records.links[2].AutoFTP = autoFtp;
    f.tracker->publish().state().RunOnline = online;
    // The address is taken from the model's LocalHost text. It is set in the offline row too,
    // where it must not show up in the page.
    f.tracker->model.setText(Control::LocalHost, QStringLiteral("192.0.2.7"));
    PageRenderer &renderer = f.tracker->publish().renderer();
    QVERIFY(f.tracker->publish().renderPage());
    QCOMPARE(f.readFile(QStringLiteral("Kestrix.htm")), expected);
    QCOMPARE(renderer.TemplateContent().text().toLatin1(), expected);
    // The progress bar counts the finished page and not the template, whose length differs once
    // the markers are replaced.
    QCOMPARE(f.tracker->model.control(Control::ProgressBarUpload).maximum, expected.size());
}

void TestPageRenderer::templatePathLosesLeadingBlanks()
{
    TrackerFixture f;
    prepareLink(f, 1);
    f.records.links[1].Template = QStringLiteral("   Kestrix_.htm");
    QVERIFY(f.tracker->publish().renderPage());
    // The shortened path is also written back to the link's record, not just used for opening the
    // file.
    QCOMPARE(f.records.links[1].Template, QStringLiteral("Kestrix_.htm"));
}

void TestPageRenderer::missingTemplateFails_data()
{
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("templatePath");
    QTest::newRow("no such file") << 3 << "missing.htm";
    // A directory exists under this path but cannot be read as a template, so it has to fail like
    // a missing file.
    QTest::newRow("a directory") << 3 << ".";
    QTest::newRow("no link") << 0 << "Kestrix_.htm";
}

void TestPageRenderer::missingTemplateFails()
{
    QFETCH(int, slot);
    QFETCH(QString, templatePath);
    TrackerFixture f;
    prepareLink(f, 3);
    writeFile(f.path(QStringLiteral("Kestrix.htm")), "old page");
    // A good rendering first, so the buffer holds something to lose.
    f.tracker->publish().renderer().RenderPage();
    // The good rendering has just overwritten this file. It is put back so that the check below
    // can tell whether the failed run touched the page.
    writeFile(f.path(QStringLiteral("Kestrix.htm")), "old page");
    f.records.links[3].Template = templatePath;
    f.tracker->publish().state().gLink = qint16(slot);
    QVERIFY(!f.tracker->publish().renderPage());
    QCOMPARE(f.records.state.gKestrixstate, qint16(13));
    QCOMPARE(f.tracker->model.text(Control::Kestrixstatus), QStringLiteral("Template NOT found or too big"));
    // The buffer must not keep the earlier page, or a stale one could be taken for the result of
    // the failed run.
    QVERIFY(f.tracker->publish().renderer().TemplateContent().text().isEmpty());
    QCOMPARE(f.readFile(QStringLiteral("Kestrix.htm")), QByteArray("old page"));
    // Slot 0 stands for no link, so there is no record in which a status could be expected.
    if (slot != 0)
        QCOMPARE(f.records.links[slot].LastStatus, qint16(13));
}

void TestPageRenderer::progressMaximumIsBounded()
{
    TrackerFixture f;
    prepareLink(f, 1);
    // A template without markers gives a page of the same 600000 bytes, above the limit of 500000
    // at which the maximum stops.
    writeFile(f.path(QStringLiteral("Kestrix_.htm")), QByteArray(600000, 'x'));
    f.tracker->publish().renderer().RenderPage();
    QCOMPARE(f.tracker->model.control(Control::ProgressBarUpload).maximum, 500000);
}

void TestPageRenderer::eightBitTemplateKeepsItsBytes()
{
    // Every byte, the markers among them: the page is the template with the
    // markers replaced, every other byte as it was; the progress counts
    // bytes.
    TrackerFixture f;
    prepareLink(f, 1);
    QByteArray all;
    for (int c = 0; c < 256; ++c)
        all.append(char(c));
    // The run of all 256 values includes the zero byte, so lengths must be carried along and not
    // found by a terminator. The accented word in both forms and the surrogate-like sequence must
    // come through unconverted.
    const QByteArray head = "<p>" + all + "\xe9t\xe9 \xc3\xa9t\xc3\xa9 \xed\xb3\xa9 ";
    writeFile(f.path(QStringLiteral("Kestrix_.htm")), head + "\xd7NOT.ON.LINE.NOW\xd7 \xe9NOT.ON.LINE.NOW</p>\r\n");
    f.tracker->publish().state().RunOnline = true;
    f.tracker->model.setText(Control::LocalHost, QStringLiteral("192.0.2.7"));
    QVERIFY(f.tracker->publish().renderPage());
    // The literal is split because a hex escape takes in all hex digits that follow; unsplit, the
    // 1 of the address would become part of the D7.
    const QByteArray expected = head + "\xd7" "192.0.2.7\xd7 \xe9NOT.ON.LINE.NOW</p>\r\n";
    QCOMPARE(f.readFile(QStringLiteral("Kestrix.htm")), expected);
    QCOMPARE(f.tracker->model.control(Control::ProgressBarUpload).maximum, expected.size());
}

void TestPageRenderer::pageBehindALinkIsWrittenThere()
{
    TrackerFixture f;
    prepareLink(f, 1);
    QVERIFY(QDir(f.path(QString())).mkdir(QStringLiteral("public")));
    // The target is relative to the directory of the link and does not exist yet, so the rendering
    // has to create it through the link.
    QVERIFY(QFile::link(QStringLiteral("public/index.htm"), f.path(QStringLiteral("Kestrix.htm"))));
    QVERIFY(f.tracker->publish().renderPage());
    QVERIFY(QFileInfo(f.path(QStringLiteral("Kestrix.htm"))).isSymLink());
    QVERIFY(f.readFile(QStringLiteral("public/index.htm")).startsWith("<html><p>IP: NOT.ON.LINE.NOW</p>"));
    // Hidden files are listed too, so a temporary file left beside the page would be noticed.
    QCOMPARE(QDir(f.path(QStringLiteral("public"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{"index.htm"});
}

// LocalFile1=L\xE9.htm once wrote L\xEF\xBF\xBD.htm, another file; the
// names are the settings' bytes, and the directory shows them as they are.
void TestPageRenderer::eightBitFileNamesAreTheirOwnBytes()
{
    TrackerFixture f;
    prepareLink(f, 1);
    const QByteArray directory = QFile::encodeName(f.path(QString()));
    {
        // Split behind 93, because the letter a is a hex digit and would be read as part of the
        // escape.
        const QByteArray templatePath = directory + "/T\xe9mplate \x93" "a\x94.htm";
        // The file is made with POSIX calls, which take the name as plain bytes; the E9 in it is
        // not valid UTF-8 and might not survive a QString.
        const int fd = ::open(templatePath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, Template.constData(), size_t(Template.size())), ssize_t(Template.size()));
        ::close(fd);
    }
    LinkProfile &link = f.records.links[1];
    link.Template = ByteText::decode(directory + "/T\xe9mplate \x93" "a\x94.htm");
    link.LocalFile = ByteText::decode(directory + "/L\xe9.htm");
    QVERIFY(f.tracker->publish().renderPage());
    QByteArrayList names;
    DIR *listing = ::opendir(directory.constData());
    QVERIFY(listing);
    // Names are read as the directory stores them, again without passing through a QString, which
    // could hide the very difference looked for.
    while (const dirent *entry = ::readdir(listing))
        names << QByteArray(entry->d_name);
    ::closedir(listing);
    // On failure the names are printed percent-encoded, so that their bytes above ASCII can be
    // read.
    QVERIFY2(names.contains("L\xe9.htm"), names.join(' ').toPercentEncoding(" ").constData());
    // EF BF BD is the UTF-8 form of U+FFFD, the character that replaces undecodable bytes.
    QVERIFY(!names.contains("L\xef\xbf\xbd.htm"));
    const int fd = ::open((directory + "/L\xe9.htm").constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    QByteArray page(4096, '\0');
    const ssize_t got = ::read(fd, page.data(), size_t(page.size()));
    ::close(fd);
    QVERIFY(got > 0);
    // The buffer was made larger than the page, so the unused zero bytes are cut off.
    page.truncate(got);
    QVERIFY(page.startsWith("<html><p>IP: NOT.ON.LINE.NOW</p>"));
}

void TestPageRenderer::linksPutIPv6AddressesInBrackets()
{
    // Without the brackets, the colons of the address could not be told from the one before a
    // port. An IPv4 address has none and stays bare.
    QCOMPARE(PageRenderer::httpLink(QStringLiteral("2001:db8::7")),
             QStringLiteral("<a href=\"http://[2001:db8::7]/\">http://[2001:db8::7]/</a>"));
    QCOMPARE(PageRenderer::ftpLink(QStringLiteral("192.0.2.7")),
             QStringLiteral("<a href=\"ftp://192.0.2.7/\">ftp://192.0.2.7/</a>"));
}

void TestPageRenderer::renderingIsLinear()
{
    // Prints how long replacing markers takes as the template grows; the
    // time per kilobyte should stay flat.
    for (int markers : {10000, 100000}) {
        QString text;
        for (int i = 0; i < markers; ++i)
            text += QStringLiteral("<td>NOT.ON.LINE.NOW</td>\r\n");
        QElapsedTimer timer;
        timer.start();
        const QString page = PageRenderer::replaceMarker(text, QStringLiteral("NOT.ON.LINE.NOW"),
                                                         QStringLiteral("203.0.113.200"));
        const qint64 ns = timer.nsecsElapsed();
        // Only the number of replacements is checked. The times are printed and never fail the
        // test, as they depend on the machine.
        QCOMPARE(page.count(QStringLiteral("203.0.113.200")), markers);
        // QString holds two bytes per character: 10000 lines of 26 characters make 520000 bytes,
        // printed as 507 KiB.
        qInfo("%d markers, %lld KiB: %.2f ms, %.1f us per KiB", markers, qint64(text.size() * 2 / 1024),
              double(ns) / 1e6, double(ns) / 1e3 / double(text.size() * 2 / 1024));
    }
}

// No widgets are created here, so a QCoreApplication is enough and the tests run without a
// display.
QTEST_GUILESS_MAIN(TestPageRenderer)
#include "tst_pagerenderer.moc"
