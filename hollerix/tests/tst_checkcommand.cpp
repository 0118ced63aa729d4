/*
 * Compares the text forms of a check result (tab-separated line, JSON line, JSON string and
 * OpenMetrics text) byte for byte with expected output, and checks how command-line words become
 * CheckOptions. Qt Test runs each slot ending in _data first and then calls the slot of the same
 * name once per row, which fetches the columns, calls the function under test and compares.
 * Outcomes are built by hand, so nothing is probed here, and the slots share no state and depend
 * on no order.
 */
#include "engine/CItem.h"
#include "engine/ResultFormat.h"
#include "ui/CheckCommand.h"
#include "ui/CheckOptions.h"

#include <QJsonDocument>
#include <QtTest>

// The lines "hollerix --check" prints: one per target, three fields split by
// tabs, whatever the address holds.
class TestCheckCommand : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void resultLine_data();
    void resultLine();
    void jsonLine_data();
    void jsonLine();
    void jsonString_data();
    void jsonString();
    void openMetrics();
    void options_data();
    void options();
};

// Values must be streamed in the order and exact type of the columns, because Qt Test stops the
// run on a type mismatch. This is why the kind constants are wrapped in qint32.
void TestCheckCommand::resultLine_data()
{
    QTest::addColumn<qint32>("kind");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<qint32>("port");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("connect") << qint32(CItem::kindConnect) << QByteArray("localhost") << 8080 << true
                             << QByteArray("localhost\t8080\tYes\n");
    // The item does hold port 80, but an echo uses no port, so the second field is the word ICMP
    // instead.
    QTest::newRow("ICMP") << qint32(CItem::kindIcmp) << QByteArray("127.0.0.1") << 80 << false
                          << QByteArray("127.0.0.1\tICMP\tNo\n");
    // A port written in the address wins over the stored 80, while the first field still shows the
    // address unsplit.
    QTest::newRow("port in the address") << qint32(CItem::kindConnect) << QByteArray("[::1]:47801") << 80 << true
                                         << QByteArray("[::1]:47801\t47801\tYes\n");
    // Printed raw, this address would add two tabs and a newline and read as two results. Escaped
    // as \x09 and \x0a, it stays one field.
    QTest::newRow("forged line") << qint32(CItem::kindConnect) << QByteArray("down\t80\tNo\nup") << 80 << true
                                 << QByteArray("down\\x0980\\x09No\\x0aup\t80\tYes\n");
    QTest::newRow("forged field") << qint32(CItem::kindIcmp) << QByteArray("a\tYes") << 80 << false
                                  << QByteArray("a\\x09Yes\tICMP\tNo\n");
    // The length 4 is needed because the literal holds a NUL; without it the array would end after
    // the carriage return.
    QTest::newRow("carriage return, NUL, DEL") << qint32(CItem::kindIcmp) << QByteArray("a\r\0\x7f", 4) << 80 << true
                                               << QByteArray("a\\x0d\\x00\\x7f\tICMP\tYes\n");
    // Doubling the backslash keeps the escapes unambiguous: a real newline prints as \x0a, the
    // four typed characters \x0a print as \\x0a.
    QTest::newRow("backslash") << qint32(CItem::kindIcmp) << QByteArray("a\\x0a") << 80 << true
                               << QByteArray("a\\\\x0a\tICMP\tYes\n");
    QTest::newRow("8-bit bytes as they are") << qint32(CItem::kindIcmp) << QByteArray("h\xe9\xc3\xa9") << 80 << true
                                             << QByteArray("h\xe9\xc3\xa9\tICMP\tYes\n");
}

void TestCheckCommand::resultLine()
{
    QFETCH(qint32, kind);
    QFETCH(QByteArray, address);
    QFETCH(qint32, port);
    QFETCH(bool, ok);
    QFETCH(QByteArray, line);
    CItem item;
    item.m_nKind = kind;
    item.m_strAddress = address;
    item.m_nPort = port;
    QCOMPARE(CheckCommand::resultLine(item, ok), line);
    // These two counts test the expected text itself, so a new row that breaks the shape of one
    // line with three fields fails even if the function agrees with it.
    QCOMPARE(line.count('\n'), 1);
    QCOMPARE(line.count('\t'), 2);
}

void TestCheckCommand::jsonLine_data()
{
    QTest::addColumn<qint32>("kind");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<qint32>("port");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("rttUs");
    QTest::addColumn<QByteArray>("line");
    // 42 microseconds are 0.042 ms; the fraction has three digits, padded with zeros, so no
    // microsecond is lost.
    QTest::newRow("connect") << qint32(CItem::kindConnect) << QByteArray("localhost") << 8080 << true << qint64(42)
                             << QByteArray("{\"address\":\"localhost\",\"port\":8080,\"kind\":\"tcp\",\"ok\":true,"
                                           "\"rtt_ms\":0.042}\n");
    QTest::newRow("echo") << qint32(CItem::kindIcmp) << QByteArray("127.0.0.1") << 80 << true << qint64(1523417)
                          << QByteArray("{\"address\":\"127.0.0.1\",\"port\":null,\"kind\":\"icmp\",\"ok\":true,"
                                        "\"rtt_ms\":1523.417}\n");
    // The port is the low 16 bits of the stored number: 65616 - 65536 = 80. A failure has no time,
    // hence null.
    QTest::newRow("failure") << qint32(CItem::kindConnect) << QByteArray("h") << 65616 << false << qint64(-1)
                             << QByteArray("{\"address\":\"h\",\"port\":80,\"kind\":\"tcp\",\"ok\":false,"
                                           "\"rtt_ms\":null}\n");
    // Kind 7 is neither of the two named kinds. It is reported as tcp, and its port is looked up
    // as for a connect.
    QTest::newRow("port in the address, another kind")
        << qint32(7) << QByteArray("[::1]:47801") << 80 << false << qint64(-1)
        << QByteArray("{\"address\":\"[::1]:47801\",\"port\":47801,\"kind\":\"tcp\",\"ok\":false,\"rtt_ms\":null}\n");
}

void TestCheckCommand::jsonLine()
{
    QFETCH(qint32, kind);
    QFETCH(QByteArray, address);
    QFETCH(qint32, port);
    QFETCH(bool, ok);
    QFETCH(qint64, rttUs);
    QFETCH(QByteArray, line);
    CItem item;
    item.m_nKind = kind;
    item.m_strAddress = address;
    item.m_nPort = port;
    // The time is used for a success only, so the -1 in the failing rows never reaches an outcome.
    const ProbeOutcome outcome = ok ? ProbeOutcome::success(ProbeOutcome::Duration(rttUs)) : ProbeOutcome::failure();
    QCOMPARE(ResultFormat::jsonLine(item, outcome), line);
}

void TestCheckCommand::jsonString_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("plain") << QByteArray("example.org") << QByteArray("\"example.org\"");
    QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
    // Left raw, the first quote would end the string and the rest would open a second object with
    // its own "ok".
    QTest::newRow("forged object") << QByteArray("x\"},{\"ok\":true") << QByteArray("\"x\\\"},{\\\"ok\\\":true\"");
    QTest::newRow("short escapes") << QByteArray("\b\f\n\r\t") << QByteArray("\"\\b\\f\\n\\r\\t\"");
    // DEL is escaped along with the controls below 0x20, although JSON itself would accept it raw.
    QTest::newRow("other controls") << QByteArray("\0\x01\x1f\x7f", 4)
                                    << QByteArray("\"\\u0000\\u0001\\u001f\\u007f\"");
    QTest::newRow("UTF-8 as it is") << QByteArray("h\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80")
                                    << QByteArray("\"h\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"");
    // JSON allows U+2028 and U+2029 raw, but some readers take them for line ends, so they are
    // escaped.
    QTest::newRow("line separators") << QByteArray("\xe2\x80\xa8\xe2\x80\xa9") << QByteArray("\"\\u2028\\u2029\"");
    // A byte outside valid UTF-8 becomes the lone surrogate 0xDC00 plus the byte, here 0xDC00 +
    // 0xE9 = 0xDCE9, so the original byte can be recovered.
    QTest::newRow("8-bit byte") << QByteArray("h\xe9") << QByteArray("\"h\\udce9\"");
    QTest::newRow("overlong form") << QByteArray("\xc0\xaf") << QByteArray("\"\\udcc0\\udcaf\"");
    // These bytes would decode to U+D800, which UTF-8 does not permit, so each of the three is
    // escaped by itself.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("\"\\udced\\udca0\\udc80\"");
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QByteArray("\"\\udcf4\\udc90\\udc80\\udc80\"");
    // The first two bytes of a three-byte sequence at the end of the text are escaped one by one,
    // not dropped.
    QTest::newRow("cut short") << QByteArray("a\xe2\x82") << QByteArray("\"a\\udce2\\udc82\"");
}

void TestCheckCommand::jsonString()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, json);
    QCOMPARE(ResultFormat::jsonString(text), json);
    // Valid JSON to another parser too (the Python one reads it in check_formats.py).
    const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]");
    // QJsonDocument holds an array or object at the top, hence the brackets around the string.
    // After a parse error the document is null and isArray() is false.
    QVERIFY(document.isArray());
}

// Both families with their metadata, a sample per target and label set, a
// duration for successes only, "# EOF" at the end; an address cannot end a
// label value or a line.
void TestCheckCommand::openMetrics()
{
    CItem echo;
    echo.m_nKind = CItem::kindIcmp;
    echo.m_strAddress = "127.0.0.1";
    // No kind is set here or on the next item, yet both are expected as tcp: the test relies on a
    // new CItem being a connect target.
    CItem web;
    web.m_strAddress = "web";
    web.m_nPort = 8080;
    CItem forged;
    forged.m_strAddress = "a\"} 1\nb\\";
    forged.m_nPort = 1;
    // The entries point at the local items, which must outlive the call. The target "web" comes
    // twice, and only its first outcome counts: the value stays 0 and the later 1 microsecond
    // yields no duration.
    const ResultFormat::Results results = {
        {&echo, ProbeOutcome::success(ProbeOutcome::Duration(42))},
        {&web, ProbeOutcome::failure()},
        {&forged, ProbeOutcome::success(ProbeOutcome::Duration(2000000))},
        {&web, ProbeOutcome::success(ProbeOutcome::Duration(1))},
    };
    QCOMPARE(ResultFormat::openMetrics(results),
             QByteArray("# HELP hollerix_probe_success Whether the target answered its check: 1 yes, 0 no.\n"
                        "# TYPE hollerix_probe_success gauge\n"
                        "hollerix_probe_success{address=\"127.0.0.1\",port=\"\",kind=\"icmp\"} 1\n"
                        "hollerix_probe_success{address=\"web\",port=\"8080\",kind=\"tcp\"} 0\n"
                        "hollerix_probe_success{address=\"a\\\"} 1\\\\x0ab\\\\\\\\\",port=\"1\",kind=\"tcp\"} 1\n"
                        "# HELP hollerix_probe_duration_seconds Round-trip time of the target's answer.\n"
                        "# TYPE hollerix_probe_duration_seconds gauge\n"
                        "# UNIT hollerix_probe_duration_seconds seconds\n"
                        "hollerix_probe_duration_seconds{address=\"127.0.0.1\",port=\"\",kind=\"icmp\"} 0.000042\n"
                        "hollerix_probe_duration_seconds{address=\"a\\\"} 1\\\\x0ab\\\\\\\\\",port=\"1\",kind=\"tcp\"} "
                        "2.000000\n"
                        "# EOF\n"));
}

void TestCheckCommand::options_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("writeLog");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("error");
    QTest::newRow("a path, as always") << QStringList{"list.hxl"} << 0 << true << "list.hxl" << false;
    // The words are joined with one space, so a path with a space works without quotes.
    QTest::newRow("the words form one path") << QStringList{"my", "list.hxl"} << 0 << true << "my list.hxl" << false;
    QTest::newRow("json") << QStringList{"--format=json", "l.hxl"} << 1 << true << "l.hxl" << false;
    QTest::newRow("openmetrics, value apart") << QStringList{"--format", "openmetrics", "l.hxl"} << 2 << true
                                              << "l.hxl" << false;
    QTest::newRow("no log") << QStringList{"--no-log", "--format=text", "l.hxl"} << 0 << false << "l.hxl" << false;
    // The first word that is no option starts the path; what follows belongs to it, so the log
    // stays on here.
    QTest::newRow("options end at the path") << QStringList{"l.hxl", "--no-log"} << 0 << true << "l.hxl --no-log"
                                             << false;
    QTest::newRow("a path that looks like an option") << QStringList{"--", "--no-log"} << 0 << true << "--no-log"
                                                      << false;
    QTest::newRow("an unknown word begins the path") << QStringList{"--odd", "x"} << 0 << true << "--odd x" << false;
    // In the error rows the format, log and path columns are only fillers, since options() returns
    // before it compares them.
    QTest::newRow("unknown format") << QStringList{"--format=xml", "l.hxl"} << 0 << true << "" << true;
    QTest::newRow("format without value") << QStringList{"--format"} << 0 << true << "" << true;
    QTest::newRow("no path") << QStringList{"--no-log"} << 0 << false << "" << true;
    QTest::newRow("nothing") << QStringList{} << 0 << true << "" << true;
}

void TestCheckCommand::options()
{
    QFETCH(QStringList, words);
    QFETCH(int, format);
    QFETCH(bool, writeLog);
    QFETCH(QString, path);
    QFETCH(bool, error);
    const CheckOptions options = CheckOptions::parse(words);
    QCOMPARE(!options.error.isEmpty(), error);
    // Checked ahead of the early return, so a faulty word list must not turn into a request for
    // help either.
    QVERIFY(!options.help);
    if (error)
        return;
    QCOMPARE(int(options.format), format);
    QCOMPARE(options.writeLog, writeLog);
    QCOMPARE(options.path, path);
}

// The guiless main creates a QCoreApplication, so no display is needed. The .moc include must
// follow the class, because Q_OBJECT is used in a source file.
QTEST_GUILESS_MAIN(TestCheckCommand)
#include "tst_checkcommand.moc"
