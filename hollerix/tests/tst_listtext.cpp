// The list as text (hollerix --export, --import): what is exported imports
// to the same list, and the list file written from it has the same bytes.
#include "engine/ByteSource.h"
#include "engine/CItemList.h"
#include "engine/ListArchive.h"
#include "engine/ListText.h"

#include <QtTest>

#include <limits>

namespace {

CItem makeTarget(qint32 kind, const QByteArray &address, qint32 port = 80, qint32 lastOk = 0)
{
    CItem item;
    item.m_nKind = kind;
    item.m_strAddress = address;
    item.m_nPort = port;
    item.m_bLastOk = lastOk;
    return item;
}

QByteArray fileBytes(const CItemList &list)
{
    const auto bytes = ListArchive::write(list);
    return bytes ? *bytes : QByteArray();
}

std::unique_ptr<CItemList> readFile(const QByteArray &bytes)
{
    MemoryByteSource source(bytes);
    return ListArchive::read(source).list;
}

// Addresses a text form could lose: blanks, quotes, backslashes, controls,
// 8-bit bytes, words the format itself uses, and lengths around the list
// file's string prefixes.
QList<QByteArray> awkwardAddresses()
{
    QList<QByteArray> result = {
        "127.0.0.1",
        "example.org:8080",
        "[::1]:47801",
        "",
        " ",
        "a b",
        " leading",
        "trailing ",
        "\"quoted\"",
        "in\"side",
        "back\\slash\\x41",
        "\\",
        "#not a comment",
        "last_ok=1",
        "tcp",
        "=",
        "period = 5",
        QByteArray("nul\0byte", 8),
        "tab\there",
        "line\nbreak\r\n",
        "del\x7f",
        "h\xc3\xa9llo",
        "\xe9\xff\x80 8-bit",
        QByteArray(254, 'x'),
        QByteArray(255, 'y'),
        QByteArray(70000, 'z'),
    };
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every += char(b);
    result << every;
    return result;
}

// A list with every setting set away from its default and 1,000 targets of
// every kind, port and stored flag, with awkward addresses among them.
CItemList everything(int targets)
{
    CItemList list;
    list.m_strLogFile = " /var/log/hollerix \"x\".log";
    list.m_nLogMode = CItemList::logOnFailure;
    list.m_bPopupAlert = 0;
    list.m_strSoundFile = "/usr/share/sounds/\xe9t\xc3\xa9.wav";
    list.m_strExecuteCommand = "notify-send \"link down\" \\n\tnow";
    list.m_nPeriod = 100000;
    list.m_bStartAutomatically = 1;
    list.m_nAlertAfter = 3;
    list.m_bNotifyRecovery = 1;
    list.m_bLogRtt = 1;
    list.m_nProbesInFlight = 16;
    const QList<QByteArray> awkward = awkwardAddresses();
    const qint32 kinds[] = {CItem::kindIcmp, CItem::kindConnect, 7, -1};
    const qint32 ports[] = {80, 443, 65616, -1, 0, std::numeric_limits<qint32>::max()};
    const qint32 flags[] = {0, 1, 0, 0, -7};
    for (int i = 0; i < targets; ++i) {
        const QByteArray address = i < awkward.size() ? awkward.at(i) : "host-" + QByteArray::number(i) + ".test";
        list.append(makeTarget(kinds[i % 4], address, ports[i % 6], flags[i % 5]));
    }
    return list;
}

} // namespace

class TestListText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void exportForm();
    void handWritten_data();
    void handWritten();
    void importErrors_data();
    void importErrors();
};

void TestListText::roundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("a new list") << fileBytes(CItemList());
    CItemList example;
    example.append(makeTarget(CItem::kindIcmp, "192.0.2.1"));
    QTest::newRow("the worked example") << fileBytes(example);
    QTest::newRow("1,000 targets, every setting set") << fileBytes(everything(1000));
    CItemList extremes;
    extremes.m_nPeriod = std::numeric_limits<qint32>::min();
    extremes.m_nLogMode = 9;
    extremes.m_bPopupAlert = std::numeric_limits<qint32>::max();
    extremes.m_nAlertAfter = -5;
    extremes.m_nProbesInFlight = std::numeric_limits<qint32>::max();
    extremes.append(makeTarget(std::numeric_limits<qint32>::min(), "x", std::numeric_limits<qint32>::min(),
                               std::numeric_limits<qint32>::min()));
    QTest::newRow("values only a hand-made file holds") << fileBytes(extremes);
    CItemList only;
    only.m_bLogRtt = 1;
    QTest::newRow("only an added setting") << fileBytes(only);
}

// Export, import and save give the list file's bytes back; exporting the
// imported list gives the same text.
void TestListText::roundTrip()
{
    QFETCH(QByteArray, bytes);
    const auto original = readFile(bytes);
    QVERIFY(original);
    const QByteArray text = ListText::exportList(*original);
    const ListText::ImportResult imported = ListText::importList(text);
    QVERIFY2(imported.list, qPrintable(QStringLiteral("line %1: %2").arg(imported.line).arg(imported.error)));
    QVERIFY(imported.list->sameContent(*original));
    QCOMPARE(fileBytes(*imported.list), bytes);
    QCOMPARE(ListText::exportList(*imported.list), text);
    // One line per target, after the settings.
    QCOMPARE(text.count('\n'), 2 + 11 + (original->isEmpty() ? 0 : 1 + original->count()));
}

void TestListText::exportForm()
{
    CItemList list;
    list.m_strExecuteCommand = "notify-send \"down\"";
    list.m_strLogFile = "/tmp/h.log";
    list.m_nLogMode = CItemList::logAlways;
    list.m_nAlertAfter = 2;
    list.append(makeTarget(CItem::kindIcmp, "127.0.0.1"));
    list.append(makeTarget(CItem::kindIcmp, "10.0.0.1", 5));
    list.append(makeTarget(CItem::kindConnect, "example.org", 443, 1));
    list.append(makeTarget(CItem::kindConnect, "a \"b\"\n", 80));
    list.append(makeTarget(7, "", 21));
    QCOMPARE(ListText::exportList(list),
             QByteArray("# Hollerix list: settings as key = value, then one target a line\n"
                        "# (icmp ADDRESS [PORT], tcp ADDRESS PORT); hollerix --import reads it.\n"
                        "popup_alert = yes\n"
                        "sound_file =\n"
                        "execute_command = notify-send \"down\"\n"
                        "period = 15\n"
                        "start_automatically = no\n"
                        "log_mode = always\n"
                        "log_file = /tmp/h.log\n"
                        "alert_after = 2\n"
                        "notify_recovery = no\n"
                        "log_rtt = no\n"
                        "probes_in_flight = 1\n"
                        "\n"
                        "icmp 127.0.0.1\n"
                        "icmp 10.0.0.1 5\n"
                        "tcp example.org 443 last_ok=1\n"
                        "tcp \"a \\\"b\\\"\\x0a\" 80\n"
                        "7 \"\" 21\n"));
}

void TestListText::handWritten_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected"); // the list file it makes

    QTest::newRow("nothing: a new list") << QByteArray("") << fileBytes(CItemList());
    CItemList targetsOnly;
    targetsOnly.append(makeTarget(CItem::kindConnect, "example.org"));
    targetsOnly.append(makeTarget(CItem::kindIcmp, "127.0.0.1"));
    QTest::newRow("targets only, ports left out") << QByteArray("tcp example.org\nicmp 127.0.0.1\n")
                                                  << fileBytes(targetsOnly);
    QTest::newRow("comments, blanks, CR LF, any case, no last line feed")
        << QByteArray("  # my hosts\r\n\r\n\tTCP   example.org\r\n ICMP 127.0.0.1") << fileBytes(targetsOnly);
    CItemList settings;
    settings.m_bPopupAlert = 0;
    settings.m_nPeriod = 5;
    settings.m_nLogMode = CItemList::logOnFailure;
    settings.m_strLogFile = "/var/log/my hosts.log";
    settings.m_strExecuteCommand = "say \"it's down\"";
    settings.m_bNotifyRecovery = 1;
    settings.m_nAlertAfter = 3;
    settings.m_nProbesInFlight = 8;
    QTest::newRow("settings in any order and spelling")
        << QByteArray("log_file =   /var/log/my hosts.log   \nperiod=5\npopup_alert = off\nlog_mode = On-Failure\n"
                      "execute_command = say \"it's down\"\nprobes_in_flight=8\nnotify_recovery = TRUE\n"
                      "alert_after = +3\n")
        << fileBytes(settings);
    CItemList escapes;
    escapes.m_strSoundFile = " a\tb\"\\";
    escapes.append(makeTarget(CItem::kindConnect, QByteArray("x y\n\0z", 6), 8080, 1));
    QTest::newRow("quoted texts and escapes")
        << QByteArray("sound_file = \" a\\tb\\\"\\\\\"\ntcp \"x y\\n\\x00z\" 8080 last_ok=1\n") << fileBytes(escapes);
}

void TestListText::handWritten()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    const ListText::ImportResult imported = ListText::importList(text);
    QVERIFY2(imported.list, qPrintable(QStringLiteral("line %1: %2").arg(imported.line).arg(imported.error)));
    QCOMPARE(fileBytes(*imported.list), expected);
}

void TestListText::importErrors_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::newRow("neither setting nor target") << QByteArray("tcp a 1\nhello world\n") << 2;
    QTest::newRow("unknown setting") << QByteArray("colour = red\n") << 1;
    QTest::newRow("a setting twice") << QByteArray("period = 5\n\nperiod = 6\n") << 3;
    QTest::newRow("no number") << QByteArray("period = soon\n") << 1;
    QTest::newRow("beyond 32 bits") << QByteArray("tcp a 2147483648\n") << 1;
    QTest::newRow("not a flag") << QByteArray("log_rtt = maybe\n") << 1;
    QTest::newRow("not a mode") << QByteArray("log_mode = sometimes\n") << 1;
    QTest::newRow("two words for a number") << QByteArray("period = 5 6\n") << 1;
    QTest::newRow("no closing quote") << QByteArray("# fine\ntcp \"a 80\n") << 2;
    QTest::newRow("unknown escape") << QByteArray("tcp \"a\\q\" 80\n") << 1;
    QTest::newRow("short \\x") << QByteArray("tcp \"a\\x4\" 80\n") << 1;
    QTest::newRow("text after the quote") << QByteArray("log_file = \"a\" b\n") << 1;
    QTest::newRow("quote inside a word") << QByteArray("tcp \"a\"b 80\n") << 1;
    QTest::newRow("no address") << QByteArray("icmp\n") << 1;
    QTest::newRow("two ports") << QByteArray("tcp a 80 81\n") << 1;
    QTest::newRow("after last_ok") << QByteArray("tcp a 80 last_ok=1 x\n") << 1;
    QTest::newRow("bad last_ok") << QByteArray("tcp a 80 last_ok=yes\n") << 1;
}

void TestListText::importErrors()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    const ListText::ImportResult imported = ListText::importList(text);
    QVERIFY(!imported.list);
    QCOMPARE(imported.line, line);
    QVERIFY(!imported.error.isEmpty());
}

QTEST_GUILESS_MAIN(TestListText)
#include "tst_listtext.moc"
