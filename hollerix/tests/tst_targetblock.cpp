// The targets' checks in the list file (the block behind the list object)
// and in the list's text form.
#include "engine/ByteSource.h"
#include "engine/CItemList.h"
#include "engine/HttpTarget.h"
#include "engine/ListArchive.h"
#include "engine/ListExtension.h"
#include "engine/ListText.h"
#include "engine/TargetBlock.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

QByteArray le(quint32 value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
    return out;
}

QByteArray field(quint16 key, const QByteArray &value)
{
    return le(key, 2) + le(quint32(value.size()), 4) + value;
}

QByteArray numberField(quint16 key, qint32 value)
{
    return field(key, le(quint32(value), 4));
}

// CRC-32 as zlib has it, bit by bit, independent of the program's table.
quint32 referenceCrc(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

QByteArray block(const QByteArray &records)
{
    return "HxChecks" + le(1, 2) + le(quint32(records.size()), 4) + records + le(referenceCrc(records), 4);
}

QByteArray writeBytes(const CItemList &list)
{
    const auto bytes = ListArchive::write(list);
    return bytes ? *bytes : QByteArray();
}

ListArchive::ReadResult readBytes(const QByteArray &bytes)
{
    MemoryByteSource source(bytes);
    return ListArchive::read(source);
}

CItem target(qint32 kind, const QByteArray &address, qint32 port)
{
    CItem item;
    item.m_nKind = kind;
    item.m_strAddress = address;
    item.m_nPort = port;
    return item;
}

// Two targets of the original kinds around the one under test.
CItemList listWith(const CItem &middle)
{
    CItemList list;
    list.append(target(CItem::kindIcmp, "192.0.2.1", 80));
    list.append(middle);
    list.append(target(CItem::kindConnect, "example.org", 443));
    return list;
}

CItem withChecks(CItem item, const TargetChecks &checks)
{
    item.setChecks(checks);
    return item;
}

} // namespace

Q_DECLARE_METATYPE(TargetChecks)

class TestTargetBlock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listWithoutChecksKeepsItsBytes();
    void everyField_data();
    void everyField();
    void httpTargetHoldsAConnect_data();
    void httpTargetHoldsAConnect();
    void behindTheSettingsBlock();
    void unknownKeysAndIndices();
    void damagedBlockIgnored_data();
    void damagedBlockIgnored();
    void hostileBytes();
    void lengthBound();
    void textRoundTrip();
    void textOfChecks_data();
    void textOfChecks();
};

// A list without HTTP(S) targets or echo settings is written in the original
// format, byte for byte: here the worked example of the format.
void TestTargetBlock::listWithoutChecksKeepsItsBytes()
{
    CItemList list;
    CItem item = target(CItem::kindIcmp, "192.0.2.1", 80);
    // Checks set back to the defaults are no checks.
    TargetChecks checks;
    checks.echoCount = 4;
    item.setChecks(checks);
    item.setChecks(TargetChecks());
    list.append(item);
    const QByteArray expected = QByteArray::fromHex("FFFF00000900") + "CItemList"
        + QByteArray::fromHex("0100000000000F0000000000000000000000000100FFFF00000500")
        + "CItem" + QByteArray::fromHex("000000000000000009") + "192.0.2.1" + QByteArray::fromHex("50000000");
    QCOMPARE(writeBytes(list).size(), 69);
    QCOMPARE(writeBytes(list), expected);
}

void TestTargetBlock::everyField_data()
{
    QTest::addColumn<TargetChecks>("checks");
    QTest::addColumn<QByteArray>("fields");

    TargetChecks c;
    c.url = "https://example.org/health";
    QTest::newRow("url") << c << (le(1, 2) + field(1, c.url));
    c = {};
    c.statuses = "200,301-302";
    QTest::newRow("statuses") << c << (le(1, 2) + field(2, c.statuses));
    c = {};
    c.statuses = "";
    QTest::newRow("empty statuses") << c << (le(1, 2) + field(2, ""));
    c = {};
    c.keyword = QByteArray("OK\n\0\xff", 5);
    QTest::newRow("keyword of any bytes") << c << (le(1, 2) + field(3, c.keyword));
    c = {};
    c.keywordAbsent = 1;
    QTest::newRow("keyword absent") << c << (le(1, 2) + numberField(4, 1));
    c = {};
    c.timeLimitMs = 2500;
    QTest::newRow("time limit") << c << (le(1, 2) + numberField(5, 2500));
    c = {};
    c.verifyCertificate = 0;
    QTest::newRow("no verification") << c << (le(1, 2) + numberField(6, 0));
    c = {};
    c.certificateDays = -3;
    QTest::newRow("certificate days") << c << (le(1, 2) + numberField(7, -3));
    c = {};
    c.echoCount = 4;
    QTest::newRow("echo count") << c << (le(1, 2) + numberField(8, 4));
    c = {};
    c.echoSpacingMs = 200;
    QTest::newRow("spacing") << c << (le(1, 2) + numberField(9, 200));
    c = {};
    c.maxLossPercent = 25;
    QTest::newRow("loss limit") << c << (le(1, 2) + numberField(10, 25));
    c = {};
    c.maxMedianMs = 80;
    QTest::newRow("median limit") << c << (le(1, 2) + numberField(11, 80));
    c = {};
    c.caFile = "/etc/ssl/private-ca.pem";
    QTest::newRow("CA file") << c << (le(1, 2) + field(12, c.caFile));

    c = {};
    c.url = "http://[2001:db8::1]:8080/";
    c.statuses = "200";
    c.keyword = "up";
    c.keywordAbsent = 1;
    c.timeLimitMs = 1;
    c.verifyCertificate = 0;
    c.certificateDays = 0;
    c.caFile = "ca.pem";
    c.echoCount = 10;
    c.echoSpacingMs = 0;
    c.maxLossPercent = 0;
    c.maxMedianMs = std::numeric_limits<qint32>::max();
    QTest::newRow("all of them") << c
                                 << (le(12, 2) + field(1, c.url) + field(2, "200") + field(3, "up") + field(12, "ca.pem")
                                     + numberField(4, 1) + numberField(5, 1) + numberField(6, 0) + numberField(7, 0)
                                     + numberField(8, 10) + numberField(9, 0) + numberField(10, 0)
                                     + numberField(11, std::numeric_limits<qint32>::max()));
}

// The list file is the original format for the list objects, then the block
// with a record for the one target (index 1) with checks; it reads back to
// the same list, and a reader of the original format (the bytes before the
// block) gets the same targets without the checks.
void TestTargetBlock::everyField()
{
    QFETCH(TargetChecks, checks);
    QFETCH(QByteArray, fields);
    const CItem plain = target(CItem::kindConnect, "example.org", 443);
    const CItemList list = listWith(withChecks(plain, checks));
    const QByteArray original = writeBytes(listWith(plain));

    const QByteArray bytes = writeBytes(list);
    QVERIFY(bytes.startsWith(original));
    QCOMPARE(bytes.mid(original.size()), block(le(1, 4) + fields));

    const auto read = readBytes(bytes);
    QCOMPARE(read.status, ListArchive::ReadResult::Status::Loaded);
    QVERIFY(read.list->sameContent(list));
    QCOMPARE(read.list->at(1).checks(), checks);
    QVERIFY(readBytes(original).list->sameContent(listWith(plain)));
}

void TestTargetBlock::httpTargetHoldsAConnect_data()
{
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<qint32>("port");
    QTest::newRow("http") << QByteArray("http://example.org/") << QByteArray("example.org") << 80;
    QTest::newRow("https") << QByteArray("https://example.org/x?y=1") << QByteArray("example.org") << 443;
    QTest::newRow("own port") << QByteArray("https://127.0.0.1:8443/") << QByteArray("127.0.0.1") << 8443;
    QTest::newRow("IPv6") << QByteArray("http://[::1]:8080/") << QByteArray("[::1]") << 8080;
    QTest::newRow("upper-case scheme") << QByteArray("HTTPS://Example.ORG/") << QByteArray("example.org") << 443;
}

void TestTargetBlock::httpTargetHoldsAConnect()
{
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, address);
    QFETCH(qint32, port);
    CItem item;
    QVERIFY(HttpTarget::apply(item, url));
    QVERIFY(item.isHttp());
    QVERIFY(!item.isIcmp());
    QCOMPARE(item.m_nKind, qint32(CItem::kindConnect));
    QCOMPARE(item.m_strAddress, address);
    QCOMPARE(item.m_nPort, port);
    QCOMPARE(item.shownAddress(), url);

    // What an older reader sees: a connect to that host and port.
    CItemList list;
    list.append(item);
    const QByteArray bytes = writeBytes(list);
    const qsizetype end = bytes.indexOf("HxChecks");
    QVERIFY(end > 0);
    const auto old = readBytes(bytes.left(end));
    QCOMPARE(old.list->at(0).m_strAddress, address);
    QCOMPARE(old.list->at(0).m_nPort, port);
    QVERIFY(!old.list->at(0).isHttp());

    CItem other;
    QVERIFY(!HttpTarget::apply(other, "ftp://example.org/"));
    QVERIFY(!HttpTarget::apply(other, "example.org"));
    QVERIFY(!other.isHttp());
}

// With added list settings the checks come after their block; a target
// block on its own right behind the object reads too.
void TestTargetBlock::behindTheSettingsBlock()
{
    TargetChecks checks;
    checks.echoCount = 4;
    CItemList list = listWith(withChecks(target(CItem::kindIcmp, "10.0.0.1", 80), checks));
    list.m_nAlertAfter = 3;
    list.m_nClearAfter = 2;
    const QByteArray bytes = writeBytes(list);
    const qsizetype settingsAt = bytes.indexOf("Hollerix");
    const qsizetype checksAt = bytes.indexOf("HxChecks");
    QVERIFY(settingsAt > 0);
    QVERIFY(checksAt > settingsAt);
    QVERIFY(bytes.mid(settingsAt, checksAt - settingsAt).contains("clear_after=2\n"));
    QVERIFY(bytes.endsWith(block(le(1, 4) + le(1, 2) + numberField(8, 4))));
    const auto read = readBytes(bytes);
    QVERIFY(read.list->sameContent(list));

    // clear_after alone at its default leaves the earlier block's text as
    // it was.
    list.m_nClearAfter = 1;
    QVERIFY(!writeBytes(list).contains("clear_after"));
}

// Fields a reader does not know are passed over by their length, records
// for targets the list lacks are dropped, and a number field of another
// size keeps the default.
void TestTargetBlock::unknownKeysAndIndices()
{
    const CItemList plain = listWith(target(CItem::kindIcmp, "10.0.0.1", 80));
    const QByteArray records = le(1, 4) + le(3, 2) + field(999, "from a later version") + numberField(8, 5)
        + field(9, "xy") + le(7, 4) + le(1, 2) + numberField(8, 9);
    const auto read = readBytes(writeBytes(plain) + block(records));
    QCOMPARE(read.status, ListArchive::ReadResult::Status::Loaded);
    QCOMPARE(read.list->count(), 3);
    QCOMPARE(read.list->at(1).checks().echoCount, 5);
    QCOMPARE(read.list->at(1).checks().echoSpacingMs, TargetChecks().echoSpacingMs);
    QCOMPARE(read.list->at(0).checks(), TargetChecks());
    QCOMPARE(read.list->at(2).checks(), TargetChecks());
}

void TestTargetBlock::damagedBlockIgnored_data()
{
    TargetChecks checks;
    checks.url = "http://example.org/";
    const CItemList list = listWith(withChecks(target(CItem::kindConnect, "example.org", 80), checks));
    const QByteArray good = writeBytes(list);
    const qsizetype at = good.indexOf("HxChecks");
    const QByteArray original = good.left(at);
    QByteArray b;

    QTest::addColumn<QByteArray>("bytes");
    b = good;
    b[b.size() - 1] = char(b[b.size() - 1] ^ 1);
    QTest::newRow("wrong checksum") << b;
    b = good;
    b[at + 8] = 2;
    QTest::newRow("another version") << b;
    QTest::newRow("cut short") << good.left(good.size() - 1);
    b = good;
    b[at] = 'h';
    QTest::newRow("another mark") << b;
    QTest::newRow("a field longer than its record")
        << (original + block(le(1, 4) + le(1, 2) + le(1, 2) + le(1000, 4) + "short"));
    QTest::newRow("more fields than the record holds") << (original + block(le(1, 4) + le(2, 2) + numberField(8, 3)));
    QTest::newRow("half a record") << (original + block(le(1, 4) + le(1, 1)));
    QTest::newRow("junk") << (original + "trailing junk");
}

// A block that is not whole and intact leaves every target's checks at
// their defaults; the list loads as before.
void TestTargetBlock::damagedBlockIgnored()
{
    QFETCH(QByteArray, bytes);
    const auto read = readBytes(bytes);
    QCOMPARE(read.status, ListArchive::ReadResult::Status::Loaded);
    QCOMPARE(read.list->count(), 3);
    for (const auto &item : *read.list)
        QCOMPARE(item->checks(), TargetChecks());
}

// Every cut, every byte changed and random records behind the list: the
// reader never reads past its bytes, and the list always loads.
void TestTargetBlock::hostileBytes()
{
    TargetChecks checks;
    checks.url = "https://example.org/";
    checks.keyword = "OK";
    checks.echoCount = 3;
    const CItemList list = listWith(withChecks(target(CItem::kindConnect, "example.org", 443), checks));
    const QByteArray good = writeBytes(list);
    const qsizetype at = good.indexOf("HxChecks");
    for (qsizetype cut = at; cut < good.size(); ++cut) {
        const auto read = readBytes(good.left(cut));
        QCOMPARE(read.status, ListArchive::ReadResult::Status::Loaded);
        QCOMPARE(read.list->at(1).checks(), TargetChecks());
    }
    for (qsizetype i = at; i < good.size(); ++i) {
        for (const quint8 flip : {quint8(0x01), quint8(0x80), quint8(0xFF)}) {
            QByteArray bytes = good;
            bytes[i] = char(bytes[i] ^ flip);
            QCOMPARE(readBytes(bytes).status, ListArchive::ReadResult::Status::Loaded);
        }
    }
    // Random records with a right checksum, so that the reader gets past it.
    QRandomGenerator random(21);
    const QByteArray original = good.left(at);
    for (int round = 0; round < 2000; ++round) {
        QByteArray records(random.bounded(64), Qt::Uninitialized);
        for (char &c : records)
            c = char(random.bounded(256));
        // Small indices and keys now and then, so records reach the list.
        if (records.size() >= 6 && random.bounded(2)) {
            records[0] = char(random.bounded(4));
            records[1] = records[2] = records[3] = 0;
            records[5] = 0;
        }
        const auto read = readBytes(original + block(records));
        QCOMPARE(read.status, ListArchive::ReadResult::Status::Loaded);
        QCOMPARE(read.list->count(), 3);
    }
}

// The block's length is bounded; a length above the bound, or one past the
// end of the file, is refused without reading on.
void TestTargetBlock::lengthBound()
{
    const CItemList plain = listWith(target(CItem::kindIcmp, "10.0.0.1", 80));
    const QByteArray header = "HxChecks" + le(1, 2);
    for (const quint32 length : {quint32(TargetBlock::maxRecords + 1), 0xFFFFFFFFu, 1000u}) {
        const auto read = readBytes(writeBytes(plain) + header + le(length, 4) + QByteArray(10, 'x'));
        QCOMPARE(read.status, ListArchive::ReadResult::Status::Loaded);
        QCOMPARE(read.list->at(1).checks(), TargetChecks());
    }
    // 10,000 HTTPS targets with URLs and keywords fit.
    CItemList big;
    for (int i = 0; i < 10000; ++i) {
        CItem item;
        QVERIFY(HttpTarget::apply(item, "https://service-" + QByteArray::number(i) + ".example.org/"
                                            + QByteArray(1500, 'p')));
        TargetChecks checks = item.checks();
        checks.keyword = QByteArray(500, 'k');
        item.setChecks(checks);
        big.append(item);
    }
    const auto read = readBytes(writeBytes(big));
    QVERIFY(read.list->sameContent(big));
}

// Export and import keep every check of every target.
void TestTargetBlock::textRoundTrip()
{
    CItemList list;
    list.m_nClearAfter = 3;
    CItem http;
    QVERIFY(HttpTarget::apply(http, "https://example.org/a b\"c"));
    TargetChecks checks = http.checks();
    checks.statuses = "200, 204";
    checks.keyword = QByteArray("all \"good\"\t\\", 12);
    checks.keywordAbsent = 1;
    checks.timeLimitMs = 1500;
    checks.verifyCertificate = 0;
    checks.certificateDays = 30;
    checks.caFile = "/srv/my ca.pem";
    http.setChecks(checks);
    http.m_bLastOk = 1;
    list.append(http);
    // An HTTP target whose list object holds another connect than its URL's.
    CItem odd = http;
    odd.m_strAddress = "other.example";
    odd.m_nPort = 8443;
    odd.m_nKind = 7;
    list.append(odd);
    CItem icmp = target(CItem::kindIcmp, "192.0.2.9", 80);
    TargetChecks echoes;
    echoes.echoCount = 4;
    echoes.echoSpacingMs = 250;
    echoes.maxLossPercent = 50;
    echoes.maxMedianMs = 20;
    icmp.setChecks(echoes);
    list.append(icmp);
    list.append(target(CItem::kindConnect, "plain.example", 25));

    const QByteArray text = ListText::exportList(list);
    const auto imported = ListText::importList(text);
    QVERIFY2(imported.list, qPrintable(imported.error + QStringLiteral(" line %1").arg(imported.line)));
    QVERIFY(imported.list->sameContent(list));
    QCOMPARE(writeBytes(*imported.list), writeBytes(list));
    QVERIFY(text.contains("clear_after = 3\n"));
    // Without clear_after the text has no line for it.
    list.m_nClearAfter = 1;
    QVERIFY(!ListText::exportList(list).contains("clear_after"));
}

void TestTargetBlock::textOfChecks_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<TargetChecks>("checks");
    TargetChecks c;
    c.url = "http://127.0.0.1:8080/health";
    QTest::newRow("plain URL") << QByteArray("http http://127.0.0.1:8080/health") << c.url << c;
    c.keyword = "all good";
    c.statuses = "200";
    QTest::newRow("quoted keyword") << QByteArray("http http://127.0.0.1:8080/health statuses=200 keyword=\"all good\"")
                                    << c.url << c;
    TargetChecks e;
    e.echoCount = 4;
    e.maxLossPercent = 25;
    QTest::newRow("echoes") << QByteArray("icmp 10.1.1.1 count=4 max_loss=25") << QByteArray() << e;
}

// Lines written by hand read as they say.
void TestTargetBlock::textOfChecks()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, url);
    QFETCH(TargetChecks, checks);
    const auto imported = ListText::importList(line + '\n');
    QVERIFY2(imported.list, qPrintable(imported.error));
    QCOMPARE(imported.list->count(), 1);
    QCOMPARE(imported.list->at(0).checks(), checks);
    QCOMPARE(imported.list->at(0).isHttp(), !url.isEmpty());
    // And the export writes the line back as it was.
    QVERIFY(ListText::exportList(*imported.list).endsWith(line + '\n'));
}

QTEST_GUILESS_MAIN(TestTargetBlock)
#include "tst_targetblock.moc"
