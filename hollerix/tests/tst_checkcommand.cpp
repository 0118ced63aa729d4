/*
 * Checks the text a check run prints and the command line that starts one. For output, hand-built
 * CItem and ProbeOutcome pairs go to CheckCommand::resultLine and to the JSON and OpenMetrics
 * writers of ResultFormat, and the bytes that come back are compared whole. For input, lists of
 * words go to CheckOptions::parse, and the format, log flag, path, sources and timeout are read
 * back. Qt Test runs a _data slot first and then the slot of the same name once per row, which
 * fetches the columns by name. No target is probed; only sources() touches the disk, in a
 * temporary directory.
 */
#include "engine/CItem.h"
#include "engine/ResultFormat.h"
#include "ui/CheckCommand.h"
#include "ui/CheckOptions.h"

#include <QJsonDocument>
#include <QFile>
#include <QTemporaryDir>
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
    void sources_data();
    void sources();
    void timeout_data();
    void timeout();
};

namespace {

// The sources as one line of text: "list:PATH", "stdin", "icmp:ADDRESS",
// "tcp:ADDRESS:PORT", split by blanks.
QString describe(const std::vector<CheckOptions::Source> &sources)
{
    QStringList words;
    for (const CheckOptions::Source &source : sources) {
        // A kind without a case here would add no word, so its source would be lost from the text
        // instead of showing up as a wrong word.
        switch (source.kind) {
        case CheckOptions::Source::Kind::ListFile:
            words << QStringLiteral("list:") + source.path;
            break;
        case CheckOptions::Source::Kind::StandardInput:
            words << QStringLiteral("stdin");
            break;
        case CheckOptions::Source::Kind::Target:
            // A target of any kind but kindIcmp is written as tcp, and only that form carries the
            // port. The address goes in as it is stored, without brackets, so "tcp:[::1]:80" reads
            // back as "tcp:::1:80".
            words << (source.targetKind == CItem::kindIcmp
                          ? QStringLiteral("icmp:") + QString::fromLatin1(source.address)
                          : QStringLiteral("tcp:%1:%2").arg(QString::fromLatin1(source.address)).arg(source.port));
            break;
        }
    }
    // A path may hold blanks itself, so the prefix shows where a source begins: "list:tcp:h:1
    // missing.hxl" is one list file, while a target and a list would read "tcp:h:1
    // list:missing.hxl".
    return words.join(QLatin1Char(' '));
}

} // namespace

// Values streamed into a row must match the columns in order and in exact type, which Qt Test
// checks at run time; hence the casts on the enumerators. The reason travels as an int, which
// needs no meta-type declaration, and resultLine() casts it back.
void TestCheckCommand::resultLine_data()
{
    using Reason = ProbeOutcome::Reason;
    QTest::addColumn<qint32>("kind");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<qint32>("port");
    QTest::addColumn<int>("reason"); // None: it answered
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("connect") << qint32(CItem::kindConnect) << QByteArray("localhost") << 8080 << int(Reason::None)
                             << QByteArray("localhost\t8080\tYes\n");
    // The stored port 80 must not reach the line: for an echo the second field is the word ICMP.
    QTest::newRow("ICMP") << qint32(CItem::kindIcmp) << QByteArray("127.0.0.1") << 80 << int(Reason::Timeout)
                          << QByteArray("127.0.0.1\tICMP\tNo\ttimeout\n");
    // A port written in the address wins over the stored 80, and the address field still shows the
    // address as it was entered.
    QTest::newRow("port in the address") << qint32(CItem::kindConnect) << QByteArray("[::1]:47801") << 80
                                         << int(Reason::None) << QByteArray("[::1]:47801\t47801\tYes\n");
    // Printed raw, this address would make two well-formed lines. Tab and newline become the four
    // characters \x09 and \x0a, so the only raw ones left are those the format itself adds.
    QTest::newRow("forged line") << qint32(CItem::kindConnect) << QByteArray("down\t80\tNo\nup") << 80
                                 << int(Reason::None) << QByteArray("down\\x0980\\x09No\\x0aup\t80\tYes\n");
    QTest::newRow("forged field") << qint32(CItem::kindIcmp) << QByteArray("a\tYes") << 80 << int(Reason::Unreachable)
                                  << QByteArray("a\\x09Yes\tICMP\tNo\tunreachable\n");
    // The length 4 is needed: from the pointer alone QByteArray would stop at the NUL and hold
    // just two bytes.
    QTest::newRow("carriage return, NUL, DEL") << qint32(CItem::kindIcmp) << QByteArray("a\r\0\x7f", 4) << 80
                                               << int(Reason::None) << QByteArray("a\\x0d\\x00\\x7f\tICMP\tYes\n");
    // The address holds a real backslash followed by x0a, not a newline. Doubling the backslash
    // keeps it apart from an escaped newline, which prints with a single one.
    QTest::newRow("backslash") << qint32(CItem::kindIcmp) << QByteArray("a\\x0a") << 80 << int(Reason::None)
                               << QByteArray("a\\\\x0a\tICMP\tYes\n");
    // The lone e9 is not valid UTF-8 while c3 a9 is; both must come out unchanged, so the line is
    // not converted from one encoding to another.
    QTest::newRow("8-bit letters as they are") << qint32(CItem::kindIcmp) << QByteArray("h\xe9\xc3\xa9") << 80
                                               << int(Reason::None) << QByteArray("h\xe9\xc3\xa9\tICMP\tYes\n");
    // What a terminal would act on: C1 controls, raw and encoded, the line
    // separators and the bidirectional controls.
    QTest::newRow("raw C1 bytes") << qint32(CItem::kindIcmp) << QByteArray("a\x9b" "31m\x85\x80\x9f\xa0") << 80
                                  << int(Reason::None) << QByteArray("a\\x9b31m\\x85\\x80\\x9f\xa0\tICMP\tYes\n");
    // Here the decoded character decides: c2 9b is U+009B and both its bytes are escaped, while c2
    // a0 is U+00A0, just above the C1 range, and stays. The literal is split before "31m" because
    // a \x escape swallows every hex digit that follows it.
    QTest::newRow("encoded C1 controls") << qint32(CItem::kindIcmp) << QByteArray("a\xc2\x9b" "31m\xc2\x85\xc2\xa0")
                                         << 80 << int(Reason::None)
                                         << QByteArray("a\\xc2\\x9b31m\\xc2\\x85\xc2\xa0\tICMP\tYes\n");
    QTest::newRow("line and paragraph separators") << qint32(CItem::kindIcmp) << QByteArray("a\xe2\x80\xa8z\xe2\x80\xa9")
                                                   << 80 << int(Reason::None)
                                                   << QByteArray("a\\xe2\\x80\\xa8z\\xe2\\x80\\xa9\tICMP\tYes\n");
    // The last character, e2 80 8d, is U+200D, a joiner that does not change direction. It must
    // stay as it is although its neighbours U+200E and U+200F are escaped.
    QTest::newRow("bidirectional controls")
        << qint32(CItem::kindIcmp)
        << QByteArray("\xd8\x9c\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8d")
        << 80 << int(Reason::None)
        << QByteArray("\\xd8\\x9c\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xe2\\x80\\xaa\\xe2\\x80\\xae\\xe2\\x81\\xa6"
                      "\\xe2\\x81\\xa9\xe2\x80\x8d\tICMP\tYes\n");
    QTest::newRow("refused") << qint32(CItem::kindConnect) << QByteArray("h") << 1 << int(Reason::Refused)
                             << QByteArray("h\t1\tNo\trefused\n");
    QTest::newRow("no such name") << qint32(CItem::kindConnect) << QByteArray("h") << 1 << int(Reason::NoSuchName)
                                  << QByteArray("h\t1\tNo\tno-such-name\n");
    // A local error says nothing about the target, so the third field is Error and not No; a
    // reader that counts the No lines does not count this one.
    QTest::newRow("not checked here") << qint32(CItem::kindConnect) << QByteArray("h") << 1
                                      << int(Reason::LocalError) << QByteArray("h\t1\tError\tlocal-error\n");
}

void TestCheckCommand::resultLine()
{
    QFETCH(qint32, kind);
    QFETCH(QByteArray, address);
    QFETCH(qint32, port);
    QFETCH(int, reason);
    QFETCH(QByteArray, line);
    CItem item;
    item.m_nKind = kind;
    item.m_strAddress = address;
    item.m_nPort = port;
    const auto why = ProbeOutcome::Reason(reason);
    // The duration is arbitrary, since this format prints no time. The text given to
    // localFailure() is not expected in the line either, which names only the reason, local-error.
    const ProbeOutcome outcome = why == ProbeOutcome::Reason::None
        ? ProbeOutcome::success(ProbeOutcome::Duration(1))
        : why == ProbeOutcome::Reason::LocalError ? ProbeOutcome::localFailure("Too many open files")
                                                  : ProbeOutcome::failure(why);
    QCOMPARE(CheckCommand::resultLine(item, outcome), line);
    // This counts in the expected line, but the two were just found equal, so it holds for the
    // output as well. It also catches a new row whose expected text breaks the format.
    QCOMPARE(line.count('\n'), 1);
    // Three fields for an answer, and a fourth, the reason, for a failure.
    QCOMPARE(line.count('\t'), outcome.ok ? 2 : 3);
}

// The time is in microseconds, so 42 must print as 0.042 milliseconds. It is used only where ok is
// true; the -1 in the failed rows is a filler.
void TestCheckCommand::jsonLine_data()
{
    QTest::addColumn<qint32>("kind");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<qint32>("port");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("rttUs");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("connect") << qint32(CItem::kindConnect) << QByteArray("localhost") << 8080 << true << qint64(42)
                             << QByteArray("{\"address\":\"localhost\",\"port\":8080,\"kind\":\"tcp\",\"ok\":true,"
                                           "\"rtt_ms\":0.042,\"reason\":null}\n");
    QTest::newRow("echo") << qint32(CItem::kindIcmp) << QByteArray("127.0.0.1") << 80 << true << qint64(1523417)
                          << QByteArray("{\"address\":\"127.0.0.1\",\"port\":null,\"kind\":\"icmp\",\"ok\":true,"
                                        "\"rtt_ms\":1523.417,\"reason\":null}\n");
    // 65616 is 65536 + 80, and only the low 16 bits of a stored port count, so the port printed is
    // 80.
    QTest::newRow("failure") << qint32(CItem::kindConnect) << QByteArray("h") << 65616 << false << qint64(-1)
                             << QByteArray("{\"address\":\"h\",\"port\":80,\"kind\":\"tcp\",\"ok\":false,"
                                           "\"rtt_ms\":null,\"reason\":\"timeout\"}\n");
    // A kind that is not kindIcmp is treated as a connect: 7 is printed as tcp, and the port in
    // the address replaces the stored 80.
    QTest::newRow("port in the address, another kind")
        << qint32(7) << QByteArray("[::1]:47801") << 80 << false << qint64(-1)
        << QByteArray("{\"address\":\"[::1]:47801\",\"port\":47801,\"kind\":\"tcp\",\"ok\":false,\"rtt_ms\":null,"
                      "\"reason\":\"timeout\"}\n");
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
    // failure() is called without a reason, and the rows expect "timeout" for it.
    const ProbeOutcome outcome = ok ? ProbeOutcome::success(ProbeOutcome::Duration(rttUs)) : ProbeOutcome::failure();
    QCOMPARE(ResultFormat::jsonLine(item, outcome), line);
}

void TestCheckCommand::jsonString_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("plain") << QByteArray("example.org") << QByteArray("\"example.org\"");
    QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
    QTest::newRow("forged object") << QByteArray("x\"},{\"ok\":true") << QByteArray("\"x\\\"},{\\\"ok\\\":true\"");
    QTest::newRow("short escapes") << QByteArray("\b\f\n\r\t") << QByteArray("\"\\b\\f\\n\\r\\t\"");
    // The array begins with a NUL, so without the length 4 it would be empty. JSON itself requires
    // escapes only below 0x20; the one for 0x7f is this writer's own rule.
    QTest::newRow("other controls") << QByteArray("\0\x01\x1f\x7f", 4)
                                    << QByteArray("\"\\u0000\\u0001\\u001f\\u007f\"");
    QTest::newRow("UTF-8 as it is") << QByteArray("h\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80")
                                    << QByteArray("\"h\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"");
    QTest::newRow("line separators") << QByteArray("\xe2\x80\xa8\xe2\x80\xa9") << QByteArray("\"\\u2028\\u2029\"");
    QTest::newRow("C1 controls, encoded") << QByteArray("a\xc2\x9b\xc2\x85") << QByteArray("\"a\\u009b\\u0085\"");
    QTest::newRow("bidirectional controls") << QByteArray("\xe2\x80\xae\xd8\x9c\xe2\x81\xa6")
                                            << QByteArray("\"\\u202e\\u061c\\u2066\"");
    QTest::newRow("8-bit byte") << QByteArray("h\xe9") << QByteArray("\"h\\udce9\"");
    // c0 af is a two-byte spelling of the slash, which UTF-8 forbids. Each byte is escaped by
    // itself, and no slash appears.
    QTest::newRow("overlong form") << QByteArray("\xc0\xaf") << QByteArray("\"\\udcc0\\udcaf\"");
    // ed a0 80 would decode to the surrogate U+D800, which UTF-8 may not carry, so the three bytes
    // are treated as invalid.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("\"\\udced\\udca0\\udc80\"");
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QByteArray("\"\\udcf4\\udc90\\udc80\\udc80\"");
    // These are the first two bytes of a three-byte sequence. Both are kept as escapes instead of
    // being dropped or merged into one replacement character.
    QTest::newRow("cut short") << QByteArray("a\xe2\x82") << QByteArray("\"a\\udce2\\udc82\"");
}

void TestCheckCommand::jsonString()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, json);
    QCOMPARE(ResultFormat::jsonString(text), json);
    // Valid JSON to another parser too (the Python one reads it in check_formats.py).
    const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]");
    // QJsonDocument holds an array or an object at its top, hence the brackets put around the
    // string. A text that does not parse gives a null document, for which isArray() is false.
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
    CItem web;
    web.m_strAddress = "web";
    web.m_nPort = 8080;
    CItem forged;
    // Two escapes are applied in turn. The first turns the newline into \x0a and the backslash
    // into two; the second, for label values, doubles each backslash and escapes the quote. So the
    // newline ends up as \\x0a and the single backslash as four.
    forged.m_strAddress = "a\"} 1\nb\\";
    forged.m_nPort = 1;
    // The target web comes twice, first failed and then answered. A label set may appear only once
    // in a family, so the first result is kept: the expected text has one sample for web, with 0,
    // and no duration. The entries hold pointers, so the items must outlive this list.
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

// The format column holds the enumerator's number: 0 text, 1 JSON, 2 OpenMetrics. In rows that
// expect an error the format, log and path values are not compared.
void TestCheckCommand::options_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("writeLog");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("error");
    QTest::newRow("a path, as always") << QStringList{"list.hxl"} << 0 << true << "list.hxl" << false;
    QTest::newRow("the words form one path") << QStringList{"my", "list.hxl"} << 0 << true << "my list.hxl" << false;
    QTest::newRow("json") << QStringList{"--format=json", "l.hxl"} << 1 << true << "l.hxl" << false;
    QTest::newRow("openmetrics, value apart") << QStringList{"--format", "openmetrics", "l.hxl"} << 2 << true
                                              << "l.hxl" << false;
    QTest::newRow("no log") << QStringList{"--no-log", "--format=text", "l.hxl"} << 0 << false << "l.hxl" << false;
    // The first word that is no option begins the path, and all that follows belongs to it, even a
    // word that is an option elsewhere.
    QTest::newRow("options end at the path") << QStringList{"l.hxl", "--no-log"} << 0 << true << "l.hxl --no-log"
                                             << false;
    QTest::newRow("a path that looks like an option") << QStringList{"--", "--no-log"} << 0 << true << "--no-log"
                                                      << false;
    // An unknown option is no error: it is taken as the start of a path. A known option with a bad
    // or missing value, as in the next rows, is one.
    QTest::newRow("an unknown word begins the path") << QStringList{"--odd", "x"} << 0 << true << "--odd x" << false;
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
    QVERIFY(!options.help);
    // After an error the other fields are not examined, so parse() is free to leave them half
    // filled.
    if (error)
        return;
    QCOMPARE(int(options.format), format);
    QCOMPARE(options.writeLog, writeLog);
    QCOMPARE(options.path, path);
}

void TestCheckCommand::sources_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("sources");
    // Brackets are dropped from the address, so "icmp:[::1]" and "icmp:::1" give the same target.
    // With tcp they tell the colons of the address from the one before the port.
    QTest::newRow("targets") << QStringList{"icmp:host", "tcp:host:22", "tcp:[::1]:80", "icmp:[::1]", "icmp:::1"}
                             << "icmp:host tcp:host:22 tcp:::1:80 icmp:::1 icmp:::1";
    QTest::newRow("standard input") << QStringList{"-"} << "stdin";
    QTest::newRow("a target and standard input") << QStringList{"--no-log", "tcp:127.0.0.1:9", "-"}
                                                 << "tcp:127.0.0.1:9 stdin";
    QTest::newRow("an existing file and a target") << QStringList{"@list", "tcp:h:1"} << "list:@list tcp:h:1";
    QTest::newRow("a file named like a target") << QStringList{"@tcp:h:1"} << "list:@tcp:h:1";
    // The second word is neither a target nor an existing file, so the words are not read one by
    // one: all of them together form one path, although the first would be a valid target.
    QTest::newRow("a missing file: one path") << QStringList{"tcp:h:1", "missing.hxl"} << "list:tcp:h:1 missing.hxl";
    QTest::newRow("tcp without a port: a path") << QStringList{"tcp:host"} << "list:tcp:host";
    QTest::newRow("words that name one file") << QStringList{"@my", "list"} << "list:@my list";
}

void TestCheckCommand::sources()
{
    QFETCH(QStringList, words);
    QFETCH(QString, sources);
    // "@" stands for a directory where the files named exist.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Only existence matters, so the files stay empty. The name "tcp:h:1" is there to show that a
    // path with a directory in front is read as a file and not as a target.
    for (const QString &name : {QStringLiteral("list"), QStringLiteral("tcp:h:1"), QStringLiteral("my list")}) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString at = dir.path() + QLatin1Char('/');
    for (QString &word : words)
        word.replace(QLatin1Char('@'), at);
    const CheckOptions options = CheckOptions::parse(words);
    QCOMPARE(options.error, QString());
    QCOMPARE(describe(options.sources), QString(sources).replace(QLatin1Char('@'), at));
}

// Seconds go in and milliseconds come out. Zero is refused as a value, so a parsed 0 can only mean
// that no timeout was given.
void TestCheckCommand::timeout_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("timeoutMs"); // -1: refused
    QTest::newRow("none") << QStringList{"l.hxl"} << 0;
    QTest::newRow("seconds") << QStringList{"--timeout", "3", "l.hxl"} << 3000;
    QTest::newRow("attached, decimals") << QStringList{"--timeout=0.25", "l.hxl"} << 250;
    QTest::newRow("zero") << QStringList{"--timeout", "0", "l.hxl"} << -1;
    QTest::newRow("negative") << QStringList{"--timeout=-1", "l.hxl"} << -1;
    QTest::newRow("not a number") << QStringList{"--timeout", "soon", "l.hxl"} << -1;
    QTest::newRow("above an hour") << QStringList{"--timeout", "3601", "l.hxl"} << -1;
    QTest::newRow("no value") << QStringList{"--timeout"} << -1;
}

void TestCheckCommand::timeout()
{
    QFETCH(QStringList, words);
    QFETCH(int, timeoutMs);
    const CheckOptions options = CheckOptions::parse(words);
    // An error must be set exactly in the rows marked -1; in those the parsed value is not looked
    // at.
    QCOMPARE(options.error.isEmpty(), timeoutMs >= 0);
    if (timeoutMs >= 0)
        QCOMPARE(options.timeoutMs, timeoutMs);
}

// This main creates a QCoreApplication, so the tests run without a display. The .moc file is
// included because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCheckCommand)
#include "tst_checkcommand.moc"
