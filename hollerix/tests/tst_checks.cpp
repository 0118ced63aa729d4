// What the HTTP(S) and echo checks conclude and how their results are
// written, without a network.
#include "engine/CItem.h"
#include "engine/HttpTarget.h"
#include "engine/HttpVerdict.h"
#include "engine/ProbeOutcome.h"
#include "engine/ResultFormat.h"
#include "engine/RoundTripText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using Us = ProbeOutcome::Duration;

// Checks how HTTP and echo results are judged and written by calling the engine's functions
// directly with fixed inputs, so nothing is probed. Qt Test runs the private slots and pairs a
// slot with the one of the same name plus _data, whose rows it fetches by column name. The first
// four pairs compare single verdicts, measures and their wording. The last pair and the metrics
// test build an item and an outcome, attach measures, and inspect the bytes that ResultFormat
// writes. The tests share no state, so they can run alone or in another order.
class TestChecks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statuses_data();
    void statuses();
    void keyword_data();
    void keyword();
    void expiry_data();
    void expiry();
    void echoMeasures_data();
    void echoMeasures();
    void jsonOfNewKinds_data();
    void jsonOfNewKinds();
    void metricsFamilies();
};

// An empty failure column means the status is accepted. The rows touch both sides of the range:
// 399 passes and 199 fails against 200-399.
void TestChecks::statuses_data()
{
    QTest::addColumn<QByteArray>("set");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("failure");
    QTest::newRow("default 200") << QByteArray("200-399") << 200 << QByteArray();
    QTest::newRow("default 399") << QByteArray("200-399") << 399 << QByteArray();
    QTest::newRow("default 404") << QByteArray("200-399") << 404 << QByteArray("status 404");
    QTest::newRow("default 503") << QByteArray("200-399") << 503 << QByteArray("status 503");
    QTest::newRow("default 199") << QByteArray("200-399") << 199 << QByteArray("status 199");
    QTest::newRow("list, in") << QByteArray("200, 301-302") << 302 << QByteArray();
    // 300 falls in the gap between the single value 200 and the range 301-302, so a set read as
    // one span from 200 to 302 would fail here.
    QTest::newRow("list, out") << QByteArray("200, 301-302") << 300 << QByteArray("status 300");
    QTest::newRow("an expected failure") << QByteArray("503") << 503 << QByteArray();
    // A set with no usable number falls back to 200-399 instead of refusing everything, which is
    // why 204 passes.
    QTest::newRow("nothing readable: the default") << QByteArray("ok") << 204 << QByteArray();
    QTest::newRow("nothing readable, out") << QByteArray("") << 500 << QByteArray("status 500");
}

void TestChecks::statuses()
{
    QFETCH(QByteArray, set);
    QFETCH(int, status);
    QFETCH(QByteArray, failure);
    QCOMPARE(HttpVerdict::statusFailure(set, status), failure);
    // The yes/no answer must agree with the message: a status is allowed exactly when its failure
    // text is empty.
    QCOMPARE(HttpVerdict::statusAllowed(set, status), failure.isEmpty());
}

void TestChecks::keyword_data()
{
    QTest::addColumn<QByteArray>("keyword");
    QTest::addColumn<bool>("absent");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("failure");
    QTest::newRow("none set") << QByteArray() << false << QByteArray("anything") << QByteArray();
    QTest::newRow("contains") << QByteArray("OK") << false << QByteArray("all OK here") << QByteArray();
    QTest::newRow("lacks") << QByteArray("OK") << false << QByteArray("all fine") << QByteArray("no 'OK' in the body");
    // Matching is case-sensitive, so "ok" in the body doesn't satisfy the keyword "OK".
    QTest::newRow("case counts") << QByteArray("OK") << false << QByteArray("ok") << QByteArray("no 'OK' in the body");
    // With absent set the test is inverted: finding the keyword is the failure, and the message
    // drops the leading "no".
    QTest::newRow("must not, absent") << QByteArray("error") << true << QByteArray("fine") << QByteArray();
    QTest::newRow("must not, present") << QByteArray("error") << true << QByteArray("an error")
                                       << QByteArray("'error' in the body");
}

void TestChecks::keyword()
{
    QFETCH(QByteArray, keyword);
    QFETCH(bool, absent);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, failure);
    QCOMPARE(HttpVerdict::keywordFailure(keyword, absent, body), failure);
}

void TestChecks::expiry_data()
{
    // Typed as qint64 so that products such as 90 * day have the type of the secondsLeft column;
    // Qt Test insists that streamed values match the column type exactly.
    constexpr qint64 day = 86400;
    QTest::addColumn<qint64>("secondsLeft");
    QTest::addColumn<qint32>("minimum");
    QTest::addColumn<QByteArray>("failure");
    QTest::addColumn<qint64>("days");
    QTest::newRow("90 days") << 90 * day << 14 << QByteArray() << qint64(90);
    QTest::newRow("3 days and an hour") << 3 * day + 3600 << 14 << QByteArray("certificate expires in 3 days")
                                        << qint64(3);
    // The limit is compared in seconds, not in whole days. One second over 14 days passes while
    // exactly 14 days fails, though both count as 14 days left.
    QTest::newRow("just over 14 days") << 14 * day + 1 << 14 << QByteArray() << qint64(14);
    QTest::newRow("exactly 14 days") << 14 * day << 14 << QByteArray("certificate expires in 14 days") << qint64(14);
    QTest::newRow("an hour") << qint64(3600) << 14 << QByteArray("certificate expires in 0 days") << qint64(0);
    QTest::newRow("1 day") << day + 5 << 14 << QByteArray("certificate expires in 1 day") << qint64(1);
    // Days round down, not toward zero: just over one day past expiry gives -2, where plain
    // integer division would give -1. The message then leaves the number out.
    QTest::newRow("expired") << -day - 5 << 14 << QByteArray("certificate expired") << qint64(-2);
    QTest::newRow("3 days, asked for 2") << 3 * day << 2 << QByteArray() << qint64(3);
}

void TestChecks::expiry()
{
    QFETCH(qint64, secondsLeft);
    QFETCH(qint32, minimum);
    QFETCH(QByteArray, failure);
    QFETCH(qint64, days);
    QCOMPARE(HttpVerdict::expiryFailure(secondsLeft, minimum), failure);
    QCOMPARE(HttpVerdict::daysLeft(secondsLeft), days);
}

// Times are in microseconds. Each row needs at least one reply, because the test dereferences the
// minimum, median and maximum without checking that they are set.
void TestChecks::echoMeasures_data()
{
    QTest::addColumn<int>("sent");
    QTest::addColumn<QList<qint64>>("rtts"); // in the order the replies came
    QTest::addColumn<double>("loss");
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("median");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<qint64>("jitter"); // -1: none
    QTest::addColumn<QByteArray>("percent");
    // Jitter is the mean step between neighbouring replies in arrival order: 300, 200 and 100
    // average 200. Sorting first would give 100. The median of an even count is the mean of the
    // middle two, (200 + 300) / 2 = 250.
    QTest::newRow("all four") << 4 << QList<qint64>{400, 100, 300, 200} << 0.0 << qint64(100) << qint64(250)
                              << qint64(400) << qint64(200) << QByteArray("0%");
    QTest::newRow("every second lost") << 4 << QList<qint64>{100, 300} << 0.5 << qint64(100) << qint64(200)
                                       << qint64(300) << qint64(200) << QByteArray("50%");
    // A single reply has no neighbour to differ from, so jitter stays unset, shown here as -1. Two
    // of three lost is written with one decimal, while whole percentages have none.
    QTest::newRow("one of three") << 3 << QList<qint64>{70} << 2.0 / 3 << qint64(70) << qint64(70) << qint64(70)
                                  << qint64(-1) << QByteArray("66.7%");
    // The steps 4, 8, 6 and 4 sum to 22, and 22 / 4 = 5.5 is cut to 5 whole microseconds.
    QTest::newRow("odd count") << 5 << QList<qint64>{5, 1, 9, 3, 7} << 0.0 << qint64(1) << qint64(5) << qint64(9)
                               << qint64(5) << QByteArray("0%");
}

void TestChecks::echoMeasures()
{
    QFETCH(int, sent);
    QFETCH(QList<qint64>, rtts);
    QFETCH(double, loss);
    QFETCH(qint64, min);
    QFETCH(qint64, median);
    QFETCH(qint64, max);
    QFETCH(qint64, jitter);
    QFETCH(QByteArray, percent);
    std::vector<Us> times;
    for (const qint64 t : rtts)
        times.push_back(Us(t));
    const ProbeMeasures m = ProbeMeasures::ofEchoes(sent, times);
    QCOMPARE(m.sent, sent);
    QCOMPARE(m.received, int(rtts.size()));
    // Compared with a tolerance because a ratio such as 2/3 has no exact double.
    QVERIFY(qAbs(m.loss() - loss) < 1e-12);
    QCOMPARE(m.rttMin->count(), min);
    QCOMPARE(m.rttMedian->count(), median);
    QCOMPARE(m.rttMax->count(), max);
    QCOMPARE(m.jitter ? m.jitter->count() : -1, jitter);
    QCOMPARE(RoundTripText::lossPercent(m), percent);
}

void TestChecks::jsonOfNewKinds_data()
{
    QTest::addColumn<bool>("http");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("https, expiring") << true << false << QByteArray("certificate expires in 3 days");
    QTest::newRow("https, fine") << true << true << QByteArray();
    QTest::newRow("echoes, half lost") << false << true << QByteArray();
    QTest::newRow("echoes, over the limit") << false << false << QByteArray("loss 50%");
}

// The line parses as JSON with the keys in the documented order and the
// values that were measured.
void TestChecks::jsonOfNewKinds()
{
    QFETCH(bool, http);
    QFETCH(bool, ok);
    QFETCH(QByteArray, reason);
    CItem item;
    // Two replies to four echoes: loss 0.5, and 1500 and 2500 microseconds give the 1.5, 2.0 and
    // 2.5 ms expected below.
    ProbeMeasures echoes = ProbeMeasures::ofEchoes(4, {Us(1500), Us(2500)});
    ProbeMeasures web;
    if (http) {
        // The URL alone sets the item's kind, address and port; the checks below expect 8443 to
        // have been taken from it.
        QVERIFY(HttpTarget::apply(item, "https://127.0.0.1:8443/health"));
        web.httpStatus = 200;
        web.certificateExpiry = 1800000000;
        web.certificateDays = 3;
    } else {
        item.m_nKind = CItem::kindIcmp;
        item.m_strAddress = "10.0.0.1";
        TargetChecks checks;
        checks.echoCount = 4;
        item.setChecks(checks);
    }
    ProbeOutcome outcome = ok ? ProbeOutcome::success(Us(2000)) : ProbeOutcome::rejected(reason);
    // Measures are attached to rejected outcomes too, so a failing line must still carry the
    // numbers that were measured.
    outcome.setMeasures(http ? web : echoes);
    const QByteArray line = ResultFormat::jsonLine(item, outcome);
    QVERIFY(line.endsWith("}\n"));
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QStringList keys = {"address", "port", "kind", "ok", "rtt_ms", "reason", "status", "loss",
                              "rtt_min_ms", "rtt_median_ms", "rtt_max_ms", "cert_days"};
    // Each search starts at the previous match, so a key that is missing or out of order yields -1
    // and fails. The raw line is searched because QJsonObject doesn't keep the written order.
    qsizetype at = 0;
    for (const QString &key : keys) {
        const qsizetype found = line.indexOf('"' + key.toUtf8() + "\":", at);
        QVERIFY2(found >= at, qPrintable(key));
        at = found;
    }
    // Together with the search above, this rules out extra keys.
    QCOMPARE(o.size(), keys.size());
    QCOMPARE(o.value("ok").toBool(), ok);
    QCOMPARE(o.value("reason").toString(), ok ? QString() : QString::fromUtf8(reason));
    if (http) {
        QCOMPARE(o.value("kind").toString(), QStringLiteral("http"));
        QCOMPARE(o.value("address").toString(), QStringLiteral("https://127.0.0.1:8443/health"));
        QCOMPARE(o.value("port").toInt(), 8443);
        QCOMPARE(o.value("status").toInt(), 200);
        QCOMPARE(o.value("cert_days").toInt(), 3);
        // A measure that doesn't apply is written as null, not left out: isNull() is false for a
        // missing key.
        QVERIFY(o.value("loss").isNull());
        QVERIFY(o.value("rtt_median_ms").isNull());
    } else {
        QCOMPARE(o.value("kind").toString(), QStringLiteral("icmp"));
        QCOMPARE(o.value("loss").toDouble(), 0.5);
        QCOMPARE(o.value("rtt_min_ms").toDouble(), 1.5);
        QCOMPARE(o.value("rtt_median_ms").toDouble(), 2.0);
        QCOMPARE(o.value("rtt_max_ms").toDouble(), 2.5);
        QVERIFY(o.value("status").isNull());
        QVERIFY(o.value("cert_days").isNull());
    }
}

// The families of the new kinds appear only when a target has them, with
// HELP and TYPE; a list of the original kinds gives the exposition it
// always did.
void TestChecks::metricsFamilies()
{
    CItem tcp;
    tcp.m_strAddress = "127.0.0.1";
    tcp.m_nPort = 22;
    // Results hold pointers to the items, so the items must outlive the list.
    ResultFormat::Results results{{&tcp, ProbeOutcome::success(Us(100))}};
    const QByteArray plain = ResultFormat::openMetrics(results);
    QVERIFY(!plain.contains("http_status"));
    QVERIFY(!plain.contains("loss_ratio"));
    QVERIFY(!plain.contains("cert_expiry"));

    CItem https;
    QVERIFY(HttpTarget::apply(https, "https://127.0.0.1:8443/"));
    ProbeOutcome fine = ProbeOutcome::success(Us(900));
    ProbeMeasures m;
    m.httpStatus = 204;
    m.certificateExpiry = 1800000000;
    fine.setMeasures(m);
    CItem icmp;
    icmp.m_nKind = CItem::kindIcmp;
    icmp.m_strAddress = "10.0.0.1";
    TargetChecks checks;
    checks.echoCount = 4;
    icmp.setChecks(checks);
    ProbeOutcome lossy = ProbeOutcome::success(Us(100));
    lossy.setMeasures(ProbeMeasures::ofEchoes(4, {Us(100), Us(100)}));
    results.emplace_back(&https, fine);
    results.emplace_back(&icmp, lossy);
    const QByteArray text = ResultFormat::openMetrics(results);
    // Compares the text before the first success sample, which adding other kinds must leave
    // unchanged.
    QVERIFY(text.startsWith(plain.left(plain.indexOf("hollerix_probe_success{"))));
    // The sample must directly follow the TYPE line, which also shows that the earlier tcp target
    // adds no sample to this family.
    QVERIFY(text.contains("# TYPE hollerix_probe_http_status_code gauge\n"
                          "hollerix_probe_http_status_code{address=\"https://127.0.0.1:8443/\",port=\"8443\","
                          "kind=\"http\"} 204\n"));
    // An echo target has no port, so the label stays but is empty.
    QVERIFY(text.contains("# TYPE hollerix_probe_loss_ratio gauge\n"
                          "hollerix_probe_loss_ratio{address=\"10.0.0.1\",port=\"\",kind=\"icmp\"} 0.5\n"));
    // The metric carries the absolute expiry time; certificateDays is left unset here and isn't
    // needed.
    QVERIFY(text.contains("# TYPE hollerix_probe_ssl_earliest_cert_expiry gauge\n"
                          "hollerix_probe_ssl_earliest_cert_expiry{address=\"https://127.0.0.1:8443/\","
                          "port=\"8443\",kind=\"http\"} 1800000000\n"));
    // OpenMetrics requires this marker as the last line, so families must be added before it.
    QVERIFY(text.endsWith("# EOF\n"));
}

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestChecks)
#include "tst_checks.moc"
