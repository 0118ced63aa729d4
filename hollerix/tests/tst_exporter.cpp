// The exporter's parts without sockets: its command line, its web
// configuration, basic authentication against bcrypt, which target a /probe
// names, the /metrics text, and its cycles and answers over fakes, the
// period timer in virtual time.
#include "MonitorFakes.h"
#include "RecordingMessageBox.h"

#include "engine/CItemList.h"
#include "engine/ExporterMetrics.h"
#include "engine/HttpTarget.h"
#include "engine/ResultFormat.h"
#include "ui/BasicAuth.h"
#include "ui/ExternalSoundPlayer.h"
#include "ui/Exporter.h"
#include "ui/ProbeQuery.h"
#include "ui/ServeOptions.h"
#include "ui/WebConfig.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace {

// bcrypt of "U*U", a published test vector of the algorithm.
const QByteArray vectorHash = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";

// Builds the header value of HTTP basic authentication from "user:password". The bytes are encoded
// as they are, so a row can also pass a value without a colon or with a NUL in it.
QByteArray basic(const QByteArray &userAndPassword)
{
    return "Basic " + userAndPassword.toBase64();
}

// Builds a list in the given order, which gives the targets their indexes. Every item gets the
// same port, the ICMP ones too, although a query for those names none. The caller owns the list
// and can move it into an Exporter.
std::unique_ptr<CItemList> listOf(const QList<QPair<qint32, QByteArray>> &targets, qint32 port = 80)
{
    auto list = std::make_unique<CItemList>();
    for (const auto &[kind, address] : targets) {
        CItem item;
        item.m_nKind = kind;
        item.m_strAddress = address;
        item.m_nPort = port;
        list->append(item);
    }
    return list;
}

using Query = QList<QPair<QByteArray, QByteArray>>;

// Stays empty until the callback has run, so a test can tell "not answered yet" from any answer.
struct Answer
{
    std::optional<HttpServer::Response> response;
};

} // namespace

// Tests the parts first, from command line and web configuration to authentication, target lookup
// and metrics text, and then the Exporter that joins them. Exporter::handle() is called directly
// with a request and a callback, so no socket is opened. Cycles run when the virtual timer is
// advanced, but the checks themselves finish in real time, so tests wait for those through the
// event loop.
class TestExporter : public QObject
{
    Q_OBJECT
private slots:
    void serveOptions_data();
    void serveOptions();
    void webConfig_data();
    void webConfig();
    void basicAuth_data();
    void basicAuth();
    void probeQuery_data();
    void probeQuery();
    void exposition();
    void slicedFamilies_data();
    void slicedFamilies();
    void cyclesEveryPeriod_data();
    void cyclesEveryPeriod();
    void answers_data();
    void answers();
    void probeAtTheScrape();
    void soundPlayer_data();
    void soundPlayer();
};

void TestExporter::serveOptions_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("webConfig");
    QTest::addColumn<QString>("list");
    // Where this is true the other columns are not compared: serveOptions stops after the error.
    QTest::addColumn<bool>("wrong");

    // Gives each row its arguments in column order with plain literals converted, so the rows
    // below stay short.
    const auto row = [](const char *name, QStringList words, QByteArray host, int port, int interval,
                        QString web, QString list, bool wrong) {
        QTest::newRow(name) << words << host << port << interval << web << list << wrong;
    };
    // Without a host only this machine can connect; listening more widely has to be asked for.
    row("a port alone: loopback", {"9115", "a.hxl"}, "127.0.0.1", 9115, 0, "", "a.hxl", false);
    row("an address", {"0.0.0.0:9115", "a.hxl"}, "0.0.0.0", 9115, 0, "", "a.hxl", false);
    // The colon makes the difference to a port alone: the host is there but empty, which stands
    // for every address.
    row("every address", {":9115", "a.hxl"}, "", 9115, 0, "", "a.hxl", false);
    // The brackets keep the colons of the address apart from the one before the port, and they are
    // gone from the parsed host.
    row("IPv6", {"[::1]:9115", "a.hxl"}, "::1", 9115, 0, "", "a.hxl", false);
    // An option's value may follow as the next word or after an equals sign. The words after the
    // port are joined by a space, so an unquoted "my list.hxl" still names one file.
    row("options", {"--interval", "30", "--web-config=w.yml", "9115", "my", "list.hxl"}, "127.0.0.1", 9115, 30,
        "w.yml", "my list.hxl", false);
    row("interval attached", {"--interval=5", "1", "a.hxl"}, "127.0.0.1", 1, 5, "", "a.hxl", false);
    row("no list", {"9115"}, "127.0.0.1", 9115, 0, "", "", true);
    row("nothing", {}, "127.0.0.1", 0, 0, "", "", true);
    // Ports end at 65535.
    row("a port too high", {"70000", "a.hxl"}, "127.0.0.1", 0, 0, "", "", true);
    row("no port", {"host:", "a.hxl"}, "127.0.0.1", 0, 0, "", "", true);
    // Zero is refused as a value because a parsed interval of 0 already means that the option was
    // not given, as in the first rows.
    row("interval 0", {"--interval", "0", "1", "a.hxl"}, "127.0.0.1", 0, 0, "", "", true);
    // The whole word has to be a number; its leading 1 is not taken on its own.
    row("interval not a number", {"--interval", "1m", "1", "a.hxl"}, "127.0.0.1", 0, 0, "", "", true);
    row("interval without value", {"--interval"}, "127.0.0.1", 0, 0, "", "", true);
    row("an unknown option", {"--verbose", "1", "a.hxl"}, "127.0.0.1", 0, 0, "", "", true);
}

void TestExporter::serveOptions()
{
    QFETCH(QStringList, words);
    QFETCH(bool, wrong);
    const ServeOptions options = ServeOptions::parse(words);
    // The error text is the only sign of failure; it must be empty for a good line and filled for
    // a wrong one.
    QCOMPARE(!options.error.isEmpty(), wrong);
    if (wrong)
        return;
    // QTEST compares with the column of the given name in the current row.
    QTEST(options.host, "host");
    QTEST(int(options.port), "port");
    QTEST(options.intervalSeconds, "interval");
    QTEST(options.webConfig, "webConfig");
    QTEST(options.listPath, "list");
}

void TestExporter::webConfig_data()
{
    QTest::addColumn<QByteArray>("text");
    // Most of the expected errors begin with the number of the line at fault, counted from 1.
    QTest::addColumn<QString>("error"); // a part of it; empty: none
    QTest::addColumn<QString>("cert");
    QTest::addColumn<int>("users");

    // One text for many rules: comments on their own line and after a value, single and double
    // quotes, and a line ending in CR LF. The relative c.pem is taken from the configuration's
    // folder, while the absolute key path stays as it is.
    QTest::newRow("both sections") << QByteArray("# web\ntls_server_config:\n  cert_file: c.pem # the cert\n"
                                                 "  key_file: '/k/key.pem'\nbasic_auth_users:\n  prom: "
                                                 + vectorHash + "\n  \"other\": " + vectorHash + "\r\n")
                                   << QString() << QStringLiteral("/etc/h/c.pem") << 2;
    QTest::newRow("users only") << QByteArray("basic_auth_users:\n  prom: " + vectorHash + "\n") << QString()
                                << QString() << 1;
    // A file with nothing but blank lines and comments is valid and switches on neither TLS nor
    // users.
    QTest::newRow("empty") << QByteArray("\n# nothing\n") << QString() << QString() << 0;
    QTest::newRow("unknown section") << QByteArray("http_server_config:\n  http2: true\n")
                                     << QStringLiteral("1: unknown setting") << QString() << 0;
    QTest::newRow("unknown TLS setting") << QByteArray("tls_server_config:\n  client_ca_file: ca.pem\n")
                                         << QStringLiteral("2: unknown TLS setting") << QString() << 0;
    // Only a bcrypt hash is accepted as a password, so a plain one is reported when the file is
    // read and not at the first login.
    QTest::newRow("a plain password") << QByteArray("basic_auth_users:\n  prom: secret\n")
                                      << QStringLiteral("2: the password of \"prom\" is no bcrypt hash") << QString()
                                      << 0;
    // The last line has no line break and must be read all the same, or the second entry would go
    // unnoticed.
    QTest::newRow("a user twice") << QByteArray("basic_auth_users:\n  a: " + vectorHash + "\n  a: " + vectorHash)
                                  << QStringLiteral("3: \"a\" is there twice") << QString() << 0;
    // No line number is expected here, as what is wrong is a line that is absent.
    QTest::newRow("a key without a certificate") << QByteArray("tls_server_config:\n  key_file: k.pem\n")
                                                 << QStringLiteral("needs both") << QString() << 0;
    // An indented line belongs to the section above it, and here there is none.
    QTest::newRow("a line outside a section") << QByteArray("  prom: x\n") << QStringLiteral("1: an indented line")
                                              << QString() << 0;
}

void TestExporter::webConfig()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QString found;
    // The second argument is the folder that relative paths are resolved against. Problems come
    // back through found, not through the returned value.
    const WebConfig config = WebConfig::parse(text, QStringLiteral("/etc/h"), found);
    if (error.isEmpty())
        QCOMPARE(found, QString());
    else
        QVERIFY2(found.contains(error), qPrintable(found));
    if (!error.isEmpty())
        return;
    QTEST(config.certFile, "cert");
    QTEST(int(config.users.size()), "users");
    // Only the first row switches on TLS, and its key path is absolute.
    if (config.tls())
        QCOMPARE(config.keyFile, QStringLiteral("/k/key.pem"));
}

void TestExporter::basicAuth_data()
{
    // The headers of a row go to one and the same BasicAuth in this order, so that an earlier
    // answer could influence a later one.
    QTest::addColumn<QList<QByteArray>>("headers"); // asked in turn
    QTest::addColumn<QList<bool>>("allowed");

    QTest::newRow("right") << QList<QByteArray>{basic("prom:U*U")} << QList<bool>{true};
    QTest::newRow("wrong password") << QList<QByteArray>{basic("prom:U*V")} << QList<bool>{false};
    QTest::newRow("unknown user") << QList<QByteArray>{basic("root:U*U")} << QList<bool>{false};
    QTest::newRow("none") << QList<QByteArray>{QByteArray()} << QList<bool>{false};
    QTest::newRow("another scheme") << QList<QByteArray>{"Bearer " + QByteArray("prom:U*U").toBase64()}
                                    << QList<bool>{false};
    QTest::newRow("not base64") << QList<QByteArray>{"Basic ***"} << QList<bool>{false};
    QTest::newRow("no colon") << QList<QByteArray>{basic("promU*U")} << QList<bool>{false};
    // The length of 10 is given because the literal holds a NUL: eight bytes up to the password's
    // end, the NUL and an x. Read as a C string, the password would end at the NUL and match the
    // hash, so it has to be refused.
    QTest::newRow("a NUL after the password") << QList<QByteArray>{basic(QByteArray("prom:U*U\0x", 10))}
                                               << QList<bool>{false};
    // HTTP compares the name of the scheme without regard to case.
    QTest::newRow("scheme in lower case") << QList<QByteArray>{"basic " + QByteArray("prom:U*U").toBase64()}
                                          << QList<bool>{true};
    // Remembered after a pass, but only that password.
    QTest::newRow("right, wrong, right")
        << QList<QByteArray>{basic("prom:U*U"), basic("prom:U*"), basic("prom:U*U")} << QList<bool>{true, false, true};
}

void TestExporter::basicAuth()
{
    QFETCH(QList<QByteArray>, headers);
    QFETCH(QList<bool>, allowed);
    BasicAuth auth({{"prom", vectorHash}});
    QVERIFY(auth.enabled());
    // In the row with three headers the middle password is the right one less its last character.
    // It must fail although the right one has just passed, and the right one must pass again
    // afterwards.
    for (qsizetype i = 0; i < headers.size(); ++i)
        QCOMPARE(auth.allows(headers.at(i)), allowed.at(i));
    // Without users the check is off, and even a request with no header at all is let in.
    BasicAuth open;
    QVERIFY(!open.enabled());
    QVERIFY(open.allows(QByteArray()));
}

void TestExporter::probeQuery_data()
{
    QTest::addColumn<Query>("query");
    // 0 means that the target was found and that index is its place in the list. Otherwise this is
    // the HTTP status to answer with, and index is -1.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("problem");

    using Q = Query;
    // The same address is in the list twice, as a TCP connect at 1 and as an ICMP echo at 2, so
    // kind decides between them.
    QTest::newRow("tcp") << Q{{"address", "b.test"}, {"port", "80"}, {"kind", "tcp"}} << 0 << 1 << QByteArray();
    QTest::newRow("icmp without port") << Q{{"address", "b.test"}, {"kind", "icmp"}} << 0 << 2 << QByteArray();
    // A form sends an empty field as an empty value; for an echo that counts as no port.
    QTest::newRow("icmp with an empty port") << Q{{"address", "b.test"}, {"port", ""}, {"kind", "icmp"}} << 0 << 2
                                             << QByteArray();
    // The list holds a real tab byte. The query gives the four characters that stand for it in
    // /metrics, so an address copied from there finds its target.
    QTest::newRow("the address as /metrics shows it")
        << Q{{"address", "tab\\x09"}, {"port", "80"}, {"kind", "tcp"}} << 0 << 3 << QByteArray();
    QTest::newRow("another port") << Q{{"address", "b.test"}, {"port", "81"}, {"kind", "tcp"}} << 404 << -1
                                  << QByteArray("no such target in the list");
    QTest::newRow("another address") << Q{{"address", "c.test"}, {"port", "80"}, {"kind", "tcp"}} << 404 << -1
                                     << QByteArray("no such target in the list");
    QTest::newRow("no address") << Q{{"port", "80"}, {"kind", "tcp"}} << 400 << -1
                                << QByteArray("missing parameter: address");
    QTest::newRow("no kind") << Q{{"address", "b.test"}, {"port", "80"}} << 400 << -1
                             << QByteArray("missing parameter: kind");
    // The port may be left out for an echo or a URL, but not for a TCP connect.
    QTest::newRow("no port") << Q{{"address", "b.test"}, {"kind", "tcp"}} << 400 << -1
                             << QByteArray("missing parameter: port");
    QTest::newRow("an unknown kind") << Q{{"address", "b.test"}, {"port", "80"}, {"kind", "udp"}} << 400 << -1
                                     << QByteArray("unknown kind: icmp, tcp or http");
    // An HTTP(S) target by its URL; as a TCP connect it is none.
    QTest::newRow("http by its URL") << Q{{"address", "https://b.test/health"}, {"kind", "http"}} << 0 << 4
                                     << QByteArray();
    QTest::newRow("http, another URL") << Q{{"address", "https://b.test/"}, {"kind", "http"}} << 404 << -1
                                       << QByteArray("no such target in the list");
    // The port makes the question itself wrong, hence 400 and not the 404 of a target that is not
    // in the list.
    QTest::newRow("http with a port") << Q{{"address", "https://b.test/health"}, {"port", "443"}, {"kind", "http"}}
                                      << 400 << -1 << QByteArray("an HTTP(S) target's port is in its URL");
    // Host and port are those behind the https URL in the list, yet the kinds are kept apart.
    QTest::newRow("an http target is no tcp one") << Q{{"address", "b.test"}, {"port", "443"}, {"kind", "tcp"}}
                                                  << 404 << -1 << QByteArray("no such target in the list");
    QTest::newRow("a port for an echo") << Q{{"address", "b.test"}, {"port", "80"}, {"kind", "icmp"}} << 400 << -1
                                        << QByteArray("an echo takes no port");
}

void TestExporter::probeQuery()
{
    QFETCH(Query, query);
    // The order fixes the indexes that the rows expect: these four are 0 to 3, and the HTTP target
    // appended below is 4.
    auto list = listOf({{CItem::kindConnect, "a.test"}, {CItem::kindConnect, "b.test"}, {CItem::kindIcmp, "b.test"},
                        {CItem::kindConnect, "tab\t"}});
    CItem web;
    QVERIFY(HttpTarget::apply(web, "https://b.test/health"));
    list->append(web);
    // Each name is kept once; were a row to give a name twice, the later value would win.
    std::map<QByteArray, QByteArray> parameters;
    for (const auto &[name, value] : query)
        parameters[name] = value;
    const ProbeQuery::Found found = ProbeQuery::find(*list, parameters);
    QTEST(found.status, "status");
    QTEST(found.index, "index");
    QTEST(found.problem, "problem");
}

void TestExporter::exposition()
{
    ExporterMetrics::Cycle cycle;
    cycle.targets = 3;
    cycle.durationSeconds = 1.25;
    // The half second can be held exactly in a double, so the three decimals expected below do not
    // depend on rounding.
    cycle.endedAtSeconds = 1798848000.5;
    // The text passed in already ends with the EOF mark. The cycle's own families have to go in
    // before it, as OpenMetrics allows the mark only at the very end.
    const QByteArray families = "# HELP a A.\n# TYPE a gauge\na 1\n# EOF\n";
    QCOMPARE(ExporterMetrics::exposition(families, cycle),
             QByteArray("# HELP a A.\n# TYPE a gauge\na 1\n"
                        "# HELP hollerix_cycle_duration_seconds How long the last check cycle over the list took.\n"
                        "# TYPE hollerix_cycle_duration_seconds gauge\n"
                        "# UNIT hollerix_cycle_duration_seconds seconds\n"
                        "hollerix_cycle_duration_seconds 1.250000\n"
                        "# HELP hollerix_targets Targets in the list checked.\n"
                        "# TYPE hollerix_targets gauge\n"
                        "hollerix_targets 3\n"
                        "# HELP hollerix_last_cycle_timestamp_seconds When the last check cycle ended, in Unix time.\n"
                        "# TYPE hollerix_last_cycle_timestamp_seconds gauge\n"
                        "# UNIT hollerix_last_cycle_timestamp_seconds seconds\n"
                        "hollerix_last_cycle_timestamp_seconds 1798848000.500\n"
                        "# EOF\n"));
    // Before the first cycle: the families, without samples of a cycle.
    ExporterMetrics::Cycle none;
    // A default Cycle stands for the time before the first one has ended.
    const QByteArray before = ExporterMetrics::exposition("# EOF\n", none);
    // The leading line break ties the match to a sample line; the HELP and TYPE lines hold the
    // same name further in.
    QVERIFY(before.contains("\nhollerix_targets 0\n"));
    // Zero would be a false duration or time, so both samples are left out, while a target count
    // of 0 is still written.
    QVERIFY(!before.contains("\nhollerix_cycle_duration_seconds "));
    QVERIFY(!before.contains("\nhollerix_last_cycle_timestamp_seconds "));
    // The EOF mark is moved to the end, not repeated.
    QVERIFY(before.endsWith("\n# EOF\n") && before.count("# EOF") == 1);
}

using Checked = QList<QPair<QByteArray, int>>; // address, outcome: 1 ok, 0 failed, -1 local error

void TestExporter::slicedFamilies_data()
{
    QTest::addColumn<Checked>("targets");
    QTest::addColumn<int>("chunk");

    // Every third target fails, starting with the first: 8 of the 23. With slices of 5 there are
    // five slices, the last holding only 3.
    Checked many;
    for (int i = 0; i < 23; ++i)
        many.append({QByteArray("10.0.0.") + QByteArray::number(i), i % 3 == 0 ? 0 : 1});
    QTest::newRow("23 targets in slices of 5") << many << 5;
    QTest::newRow("slices of 1") << many << 1;
    // The slice is larger than the list, so everything falls into a single one.
    QTest::newRow("one slice") << many << 512;
    QTest::newRow("nothing") << Checked() << 4;
    // The targets "a" and "b" come back in other slices than their first, so a slice looked at by
    // itself would not show the repetition.
    QTest::newRow("the same target in later slices")
        << Checked{{"a", 1}, {"b", 0}, {"a", 1}, {"c", 1}, {"b", 0}, {"a", 1}} << 2;
    // Here and in the next row the two results of one target disagree, in either order. The sliced
    // text has to settle this just as the unsliced one does.
    QTest::newRow("the same target, failed the second time") << Checked{{"a", 1}, {"b", 1}, {"a", 0}} << 2;
    QTest::newRow("the same target, answered the second time") << Checked{{"a", 0}, {"b", 1}, {"a", 1}} << 2;
    // These characters have a meaning in the text format itself, so splitting or matching lines by
    // a bare brace or quote would go wrong on them.
    QTest::newRow("braces, quotes and backslashes in addresses")
        << Checked{{"x} 1", 1}, {"q\"}", 1}, {"b\\\"", 0}, {"x} 1", 0}, {"q\"}", 1}, {"line\nbreak", 1}} << 2;
    QTest::newRow("a local error") << Checked{{"a", -1}, {"b", 1}, {"c", 0}} << 1;
}

void TestExporter::slicedFamilies()
{
    QFETCH(Checked, targets);
    QFETCH(int, chunk);
    std::vector<CItem> items;
    std::vector<ProbeOutcome> outcomes;
    for (const auto &[address, result] : targets) {
        CItem item;
        // Addresses beginning with a become ICMP targets, the others TCP, so one table covers both
        // kinds.
        item.m_nKind = address.startsWith('a') ? CItem::kindIcmp : CItem::kindConnect;
        item.m_strAddress = address;
        items.push_back(item);
        // The item is already in the vector when its duration is set, so the first gets 1501, the
        // second 1502 and so on. As each differs, a duration attached to the wrong target shows
        // up.
        outcomes.push_back(result > 0 ? ProbeOutcome::success(ProbeOutcome::Duration(1500 + items.size()))
                           : result == 0 ? ProbeOutcome::failure(ProbeOutcome::Reason::Refused)
                                         : ProbeOutcome::localFailure("no descriptor"));
    }
    // The writer's own text of the whole list is the reference.
    ResultFormat::Results all;
    // The results point into items, so from here on that vector must not grow: it could move its
    // elements and leave the pointers dangling.
    for (size_t i = 0; i < items.size(); ++i)
        all.emplace_back(&items[i], outcomes[i]);
    const QByteArray whole = ResultFormat::openMetrics(all);
    int slices = 0;
    // Takes the number of targets, a function that yields a result by its index, and the slice
    // size. The results are thus asked for as needed and not handed over as one list.
    const QByteArray sliced = ExporterMetrics::probeFamilies(
        items.size(),
        [&](size_t i) {
            // Counts how often the first index of a slice is asked for.
            if (i % size_t(chunk) == 0)
                ++slices;
            return ResultFormat::Results::value_type(&items[i], outcomes[i]);
        },
        size_t(chunk));
    QCOMPARE(sliced, whole);
    // It did go slice by slice.
    if (items.size() > size_t(chunk))
        QVERIFY(slices > 1);
}

void TestExporter::cyclesEveryPeriod_data()
{
    QTest::addColumn<int>("listMinutes");
    // 0 leaves the period to the list.
    QTest::addColumn<int>("intervalSeconds");
    QTest::addColumn<quint64>("periodMs");

    // 3 minutes are 180 seconds, or 180000 ms.
    QTest::newRow("the list's period") << 3 << 0 << quint64(180000);
    QTest::newRow("--interval") << 3 << 5 << quint64(5000);
    // The option wins also when it is the longer one, so it is no upper limit: 3600 seconds
    // against the list's single minute.
    QTest::newRow("--interval above the list's") << 1 << 3600 << quint64(3600000);
}

void TestExporter::cyclesEveryPeriod()
{
    QFETCH(int, listMinutes);
    QFETCH(int, intervalSeconds);
    QFETCH(quint64, periodMs);
    QStringList events;
    VirtualTimer timer;
    RecordingMessageBox messages;
    RecordingSound sound(&events);
    RecordingCommand command(&events);
    auto probe = std::make_shared<FakeProbe>();
    // Only failures need an entry; the other target has none and is expected to answer.
    probe->results["down.test"] = false;
    auto list = listOf({{CItem::kindConnect, "up.test"}, {CItem::kindConnect, "down.test"}});
    list->m_nPeriod = listMinutes;
    // The popup and the command are both switched on, so that one failed cycle shows both kinds of
    // alert.
    list->m_bPopupAlert = 1;
    list->m_strExecuteCommand = "alert";
    // The exporter takes over the list. The timer and the recorders are declared before it and so
    // outlive it.
    Exporter exporter(std::move(list), {timer, messages, sound, command, probe, {}, {}}, BasicAuth(),
                      intervalSeconds);
    QSignalSpy updated(&exporter, &Exporter::metricsUpdated);
    // Before the first cycle the number of targets is known, but no target has a result yet.
    QVERIFY(exporter.metrics().contains("\nhollerix_targets 2\n"));
    QVERIFY(!exporter.metrics().contains("hollerix_probe_success{"));

    exporter.start();
    // start() does not check at once; it sets the timer to 1 ms, and the first cycle begins from
    // there.
    QCOMPARE(timer.intervals, QList<quint64>{1});
    timer.advance(1);
    // The virtual clock only starts the cycle. Its end comes in real time, so this wait runs the
    // event loop.
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 5000);
    const QByteArray metrics = exporter.metrics();
    QVERIFY2(metrics.contains("hollerix_probe_success{address=\"up.test\",port=\"80\",kind=\"tcp\"} 1\n"), metrics);
    QVERIFY2(metrics.contains("hollerix_probe_success{address=\"down.test\",port=\"80\",kind=\"tcp\"} 0\n"), metrics);
    QVERIFY(metrics.contains("\nhollerix_last_cycle_timestamp_seconds "));
    // The failed timed cycle raised the list's alerts; the message box is
    // the exporter's to show (on standard error in the program).
    QCOMPARE(events, QStringList{QStringLiteral("command alert")});
    QCOMPARE(messages.events().size(), 1);
    // The full period is set once the first cycle has been run.
    QCOMPARE(timer.intervals.last(), periodMs);

    // One millisecond short of the period. The real 20 ms after it give a cycle started too early
    // the chance to end and be counted.
    timer.advance(periodMs - 1);
    QTest::qWait(20);
    QCOMPARE(updated.count(), 1);
    timer.advance(1);
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 2, 5000);
    // Two targets in two cycles.
    QCOMPARE(probe->calls().size(), 4);

    exporter.shutDown();
    QVERIFY(!timer.isPending());
}

// The list behind these rows has one target and no cycle is ever started, so the answers come from
// the state at the beginning.
void TestExporter::answers_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<bool>("withUsers");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contains");

    QTest::newRow("/metrics") << QByteArray("/metrics") << QByteArray() << false << 200
                              << QByteArray("hollerix_targets 1\n");
    // The start page tells how /probe is to be called.
    QTest::newRow("/") << QByteArray("/") << QByteArray() << false << 200 << QByteArray("/probe?address=");
    // Paths are compared whole: the slash at the end makes this another one.
    QTest::newRow("another path") << QByteArray("/metrics/") << QByteArray() << false << 404
                                  << QByteArray("Not found");
    // This is turned down before any target is checked.
    QTest::newRow("/probe of no target") << QByteArray("/probe") << QByteArray() << false << 400
                                         << QByteArray("missing parameter: address");
    QTest::newRow("users, none given") << QByteArray("/metrics") << QByteArray() << true << 401
                                       << QByteArray("Unauthorized");
    // The start page is behind the password as well, not only the metrics.
    QTest::newRow("users, wrong") << QByteArray("/") << basic("prom:no") << true << 401 << QByteArray("Unauthorized");
    QTest::newRow("users, right") << QByteArray("/metrics") << basic("prom:U*U") << true << 200
                                  << QByteArray("hollerix_targets 1\n");
}

void TestExporter::answers()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, authorization);
    QFETCH(bool, withUsers);
    VirtualTimer timer;
    RecordingMessageBox messages;
    SilentSoundPlayer sound;
    QStringList events;
    RecordingCommand command(&events);
    Exporter exporter(listOf({{CItem::kindConnect, "up.test"}}),
                      {timer, messages, sound, command, std::make_shared<FakeProbe>(), {}, {}},
                      withUsers ? BasicAuth({{"prom", vectorHash}}) : BasicAuth(), 0);
    HttpServer::Request request;
    request.method = "GET";
    request.path = path;
    // The header's name is given in lower case, the form in which the exporter looks it up.
    if (!authorization.isEmpty())
        request.headers["authorization"] = authorization;
    Answer answer;
    exporter.handle(request, [&answer](HttpServer::Response response) { answer.response = response; });
    // No event loop has run since handle(), so these answers are given before it returns. Only a
    // /probe of a real target comes later, as probeAtTheScrape shows.
    QVERIFY(answer.response);
    QTEST(answer.response->status, "status");
    QFETCH(QByteArray, contains);
    QVERIFY2(answer.response->body.contains(contains), answer.response->body);
    // HTTP requires a 401 to name the scheme it expects, and browsers ask for a password only
    // then.
    if (answer.response->status == 401) {
        QCOMPARE(answer.response->headers.size(), 1);
        QCOMPARE(answer.response->headers.front().first, QByteArray("WWW-Authenticate"));
    }
}

void TestExporter::probeAtTheScrape()
{
    VirtualTimer timer;
    RecordingMessageBox messages;
    SilentSoundPlayer sound;
    QStringList events;
    RecordingCommand command(&events);
    // The probe for scrapes is a different object from the one for the timed cycles, so its
    // recorded calls can only come from the scrape.
    auto scraped = std::make_shared<FakeProbe>();
    scraped->results["down.test"] = false;
    // -1 until the factory is called, so a timeout that was never asked for cannot pass for a real
    // one.
    int asked = -1;
    auto list = listOf({{CItem::kindConnect, "up.test"}, {CItem::kindConnect, "down.test"}});
    list->m_strExecuteCommand = "alert";
    Exporter exporter(std::move(list),
                      {timer, messages, sound, command, std::make_shared<FakeProbe>(),
                       [&](int timeoutMs) {
                           // The factory gets its time limit in milliseconds: the 4 seconds of the
                           // request's header make 4000, of which 500 are held back, leaving 3500.
                           asked = timeoutMs;
                           return scraped;
                       },
                       {}},
                      BasicAuth(), 0);
    HttpServer::Request request;
    request.method = "GET";
    request.path = "/probe";
    request.query = {{"address", "down.test"}, {"port", "80"}, {"kind", "tcp"}};
    // Prometheus sends this header with a scrape to say how long it will wait.
    request.headers["x-prometheus-scrape-timeout-seconds"] = "4";
    Answer answer;
    exporter.handle(request, [&answer](HttpServer::Response response) { answer.response = response; });
    // Answered once the probe's thread is done, through the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(answer.response.has_value(), 5000);
    // A target that does not answer is still a successful scrape: the failure is in the sample,
    // not in the HTTP status.
    QCOMPARE(answer.response->status, 200);
    // The duration family is announced but has no sample, as a failed check has no round-trip
    // time. The texts of the cycle itself, such as the number of targets, are left out.
    QCOMPARE(answer.response->body,
             QByteArray("# HELP hollerix_probe_success Whether the target answered its check: 1 yes, 0 no.\n"
                        "# TYPE hollerix_probe_success gauge\n"
                        "hollerix_probe_success{address=\"down.test\",port=\"80\",kind=\"tcp\"} 0\n"
                        "# HELP hollerix_probe_duration_seconds Round-trip time of the target's answer.\n"
                        "# TYPE hollerix_probe_duration_seconds gauge\n"
                        "# UNIT hollerix_probe_duration_seconds seconds\n"
                        "# EOF\n"));
    // Only the target asked for was checked, and only once.
    QCOMPARE(scraped->calls(), QList<QByteArray>{"down.test"});
    // The scraper's 4 s, less the margin for the answer.
    QCOMPARE(asked, 3500);
    // A scrape is no timed cycle: no alert, and /metrics unchanged.
    QCOMPARE(events, QStringList());
    // The result went into the answer alone; the exporter keeps none of it.
    QVERIFY(!exporter.metrics().contains("hollerix_probe_success{"));
}

void TestExporter::soundPlayer_data()
{
    QTest::addColumn<QStringList>("runtimeFiles");
    QTest::addColumn<QStringList>("deviceFiles");
    QTest::addColumn<QStringList>("programs");
    // An empty list means that nothing can be played.
    QTest::addColumn<QStringList>("command"); // "BIN/" stands for the programs' folder

    const QStringList all{"paplay", "pw-play", "aplay"};
    // Every server and every player is there, so this row fixes the order of preference:
    // PulseAudio before PipeWire before ALSA. The double dash ends the options, so a file name
    // beginning with a dash is not taken for one.
    QTest::newRow("PulseAudio") << QStringList{"pulse/native", "pipewire-0"} << QStringList{"pcmC0D0p"} << all
                                << QStringList{"BIN/paplay", "--", "/w/a b.wav"};
    // The PulseAudio socket is there but its player is not, so the choice falls to the next server
    // that has one.
    QTest::newRow("PipeWire without paplay") << QStringList{"pulse/native", "pipewire-0"} << QStringList()
                                             << QStringList{"pw-play", "aplay"}
                                             << QStringList{"BIN/pw-play", "--", "/w/a b.wav"};
    // ALSA names a playback device with a final p and a capture device with a final c. Of these
    // three only the last can play, and it need not be on the first card.
    QTest::newRow("ALSA alone") << QStringList() << QStringList{"controlC0", "pcmC0D0c", "pcmC1D3p"} << all
                                << QStringList{"BIN/aplay", "-q", "--", "/w/a b.wav"};
    // A microphone alone is no way to play a sound, even with every player installed.
    QTest::newRow("a capture device only") << QStringList() << QStringList{"pcmC0D0c"} << all << QStringList();
    QTest::newRow("no sound at all") << QStringList() << QStringList() << all << QStringList();
    // A server and a device are of no use without a program that can reach them.
    QTest::newRow("a server but no player") << QStringList{"pulse/native"} << QStringList{"pcmC0D0p"}
                                            << QStringList() << QStringList();
}

void TestExporter::soundPlayer()
{
    QFETCH(QStringList, runtimeFiles);
    QFETCH(QStringList, deviceFiles);
    QFETCH(QStringList, programs);
    QFETCH(QStringList, command);
    QTemporaryDir runtime;
    QTemporaryDir devices;
    // Makes an empty file and the folders above it, as "pulse/native" needs one of its own. Only
    // the presence of the files is set up; nothing listens behind them.
    const auto touch = [](const QString &path) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    };
    for (const QString &name : runtimeFiles)
        touch(runtime.filePath(name));
    for (const QString &name : deviceFiles)
        touch(devices.filePath(name));
    // Both folders and the program search are replaced, so the result does not depend on the
    // machine that runs the test.
    ExternalSoundPlayer::Places places;
    places.runtimeDirectory = runtime.path();
    places.deviceDirectory = devices.path();
    // A program that is not installed is reported by an empty string.
    places.findProgram = [&](const QString &program) {
        return programs.contains(program) ? QStringLiteral("/bin-dir/") + program : QString();
    };
    command.replaceInStrings(QStringLiteral("BIN/"), QStringLiteral("/bin-dir/"));
    // The command is a list of arguments, so the space in the file name needs no quoting. Nothing
    // is played here.
    QCOMPARE(ExternalSoundPlayer::commandFor(QStringLiteral("/w/a b.wav"), places), command);
}

QTEST_MAIN(TestExporter)
#include "tst_exporter.moc"
