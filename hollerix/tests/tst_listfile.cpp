#include "RecordingMessageBox.h"

#include "engine/ByteSource.h"
#include "engine/FileDescriptor.h"
#include "engine/CItemList.h"
#include "engine/ListArchive.h"
#include "engine/ListExtension.h"
#include "engine/ListFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <QDateTime>
#include <QDir>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/resource.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Length-prefixed short string.
QByteArray str(const QByteArray &s)
{
    return char(s.size()) + s;
}

const QByteArray listHeader = hex("FFFF 0000 0900") + "CItemList";
const QByteArray itemHeader = hex("FFFF 0000 0500") + "CItem";

// Default settings of a new list, as stored after the class header.
QByteArray defaultSettings()
{
    return hex("01000000 00 00 0F000000 00000000 00000000 00");
}

QByteArray itemFields(qint32 lastOk, qint32 kind, const QByteArray &address, qint32 port)
{
    QByteArray b;
    for (const qint32 v : {lastOk, kind}) {
        for (int i = 0; i < 4; ++i)
            b += char(quint32(v) >> (8 * i));
    }
    b += str(address);
    for (int i = 0; i < 4; ++i)
        b += char(quint32(port) >> (8 * i));
    return b;
}

CItem makeItem(qint32 kind, const QByteArray &address, qint32 port, qint32 lastOk = 0)
{
    CItem item;
    item.m_nKind = kind;
    item.m_strAddress = address;
    item.m_nPort = port;
    item.m_bLastOk = lastOk;
    return item;
}

ListArchive::ReadResult readBytes(const QByteArray &bytes)
{
    MemoryByteSource source(bytes);
    return ListArchive::read(source);
}

QByteArray writeBytes(const CItemList &list)
{
    const auto bytes = ListArchive::write(list);
    return bytes ? *bytes : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A list file of count targets: one target with the address, then records
// that refer back to it (two bytes each). settings: the list's fields.
QByteArray backReferences(quint32 count, const QByteArray &address, const QByteArray &settings = defaultSettings())
{
    QByteArray b = listHeader + settings + hex("FFFF");
    for (int i = 0; i < 4; ++i)
        b += char(count >> (8 * i));
    b += itemHeader + itemFields(0, 1, "", 80).left(8);
    b += hex("FF FFFF");
    for (int i = 0; i < 4; ++i)
        b += char(quint32(address.size()) >> (8 * i));
    b += address + hex("50000000");
    b += hex("0400").repeated(qsizetype(count) - 1);
    return b;
}

// A list that differs from the defaults everywhere, to see that a failed
// load leaves it alone.
std::unique_ptr<CItemList> distinctList()
{
    auto list = std::make_unique<CItemList>();
    list->m_strLogFile = "/tmp/keep.log";
    list->m_nLogMode = CItemList::logAlways;
    list->m_bPopupAlert = 0;
    list->m_nPeriod = 7;
    list->append(makeItem(CItem::kindConnect, "keep.example", 8080, 1));
    return list;
}

} // namespace

class TestListFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void listOperations();
    void digestTellsListsApart_data();
    void digestTellsListsApart();
    void workedExample();
    void emptyList();
    void stringPrefixes_data();
    void stringPrefixes();
    void laterTargetsCarryClassTag();
    void countForms_data();
    void countForms();
    void icmpTargetKeepsPort();
    void readerAcceptsOtherForms_data();
    void readerAcceptsOtherForms();
    void formatErrors_data();
    void formatErrors();
    void everyTruncationIsFormatError();
    void expansionBound_data();
    void expansionBound();
    void loadBeyondBoundIsCorrupt();
    void topLevelNoObject();
    void saveAndLoadFile();
    void shorterListOverLongerFile();
    void loadFormatErrorKeepsList();
    void loadFailures_data();
    void loadFailures();
    void loadPermissionDenied();
    void saveFailures_data();
    void saveFailures();
    void failedSaveKeepsOldFile();
    void saveReadOnlyFileRefused();
    void saveRefusesWhatIsNoFile_data();
    void saveRefusesWhatIsNoFile();
    void removeLeftovers_data();
    void removeLeftovers();
    void saveRemovesLeftovers();
    void saveKeepsMode_data();
    void saveKeepsMode();
    void saveThroughSymlink_data();
    void saveThroughSymlink();
    void addedSettings_data();
    void addedSettings();
    void damagedBlockIgnored_data();
    void damagedBlockIgnored();
    void blockKeysAndLines();

private:
    QTemporaryDir m_dir;
};

void TestListFile::defaults()
{
    const CItem item;
    QCOMPARE(item.m_nKind, qint32(CItem::kindConnect));
    QCOMPARE(item.m_nPort, 80);
    QVERIFY(item.m_strAddress.isEmpty());
    QCOMPARE(item.m_bLastOk, 0);

    const CItemList list;
    QVERIFY(list.m_strLogFile.isEmpty());
    QCOMPARE(list.m_nLogMode, qint32(CItemList::logNever));
    QCOMPARE(list.m_bPopupAlert, 1);
    QVERIFY(list.m_strSoundFile.isEmpty());
    QVERIFY(list.m_strExecuteCommand.isEmpty());
    QCOMPARE(list.m_nPeriod, 15);
    QCOMPARE(list.m_bStartAutomatically, 0);
    QVERIFY(list.isEmpty());
}

void TestListFile::listOperations()
{
    CItemList list;
    CItem *a = list.append(makeItem(0, "a", 1));
    CItem *b = list.append(makeItem(1, "b", 2));
    CItem *c = list.append(makeItem(1, "c", 3));
    QCOMPARE(list.count(), 3);
    QCOMPARE(list.indexOf(b), 1);
    QVERIFY(list.remove(b));
    QVERIFY(!list.remove(b));
    QCOMPARE(list.count(), 2);
    QCOMPARE(&list.at(0), a);
    QCOMPARE(&list.at(1), c);

    const CItemList copy(list);
    QVERIFY(copy.sameContent(list));
    QVERIFY(&copy.at(0) != a);
}

// The window keeps only the fingerprint of the list it saved: every field
// that makes two lists differ must change it, and a copy must not.
void TestListFile::digestTellsListsApart_data()
{
    QTest::addColumn<int>("change");
    const char *names[] = {"log file", "log mode", "popup", "sound", "command", "period", "start automatically",
                           "alert after", "notify recovery", "log rtt", "in flight", "a target more", "last ok",
                           "kind", "address", "port", "address bytes moved between targets"};
    for (int i = 0; i < int(std::size(names)); ++i)
        QTest::newRow(names[i]) << i;
}

void TestListFile::digestTellsListsApart()
{
    QFETCH(int, change);
    CItemList list;
    CItem a;
    a.m_strAddress = "ab";
    a.m_nPort = 21;
    CItem b = a;
    b.m_strAddress = "c";
    list.append(a);
    list.append(b);
    CItemList other(list);
    QCOMPARE(other.contentDigest(), list.contentDigest());
    switch (change) {
    case 0: other.m_strLogFile = "x.log"; break;
    case 1: other.m_nLogMode = CItemList::logAlways; break;
    case 2: other.m_bPopupAlert = !other.m_bPopupAlert; break;
    case 3: other.m_strSoundFile = "s.wav"; break;
    case 4: other.m_strExecuteCommand = "cmd"; break;
    case 5: other.m_nPeriod += 1; break;
    case 6: other.m_bStartAutomatically = !other.m_bStartAutomatically; break;
    case 7: other.m_nAlertAfter += 1; break;
    case 8: other.m_bNotifyRecovery = !other.m_bNotifyRecovery; break;
    case 9: other.m_bLogRtt = !other.m_bLogRtt; break;
    case 10: other.m_nProbesInFlight += 1; break;
    case 11: other.append(a); break;
    case 12: other.at(1).m_bLastOk = 1; break;
    case 13: other.at(1).m_nKind = CItem::kindIcmp; break;
    case 14: other.at(1).m_strAddress = "d"; break;
    case 15: other.at(1).m_nPort = 22; break;
    case 16: other.at(0).m_strAddress = "a"; other.at(1).m_strAddress = "bc"; break;
    }
    QVERIFY(!other.sameContent(list));
    QVERIFY(other.contentDigest() != list.contentDigest());
}

void TestListFile::workedExample()
{
    CItemList list;
    list.append(makeItem(CItem::kindIcmp, "192.0.2.1", 80));
    const QByteArray expected = hex("FFFF 0000 0900") + "CItemList" + hex("01000000 00 00 0F000000 00000000 00000000 00 0100")
        + hex("FFFF 0000 0500") + "CItem" + hex("00000000 00000000 09") + "192.0.2.1" + hex("50000000");
    QCOMPARE(expected.size(), 69);
    QCOMPARE(writeBytes(list).toHex(' '), expected.toHex(' '));

    const auto read = readBytes(expected);
    QCOMPARE(read.status, ListArchive::ReadResult::Status::Loaded);
    QVERIFY(read.list->sameContent(list));
}

void TestListFile::emptyList()
{
    const CItemList list;
    const QByteArray bytes = writeBytes(list);
    QCOMPARE(bytes.size(), 36);
    QCOMPARE(bytes, listHeader + defaultSettings() + hex("0000"));
    const auto read = readBytes(bytes);
    QCOMPARE(read.status, ListArchive::ReadResult::Status::Loaded);
    QVERIFY(read.list->isEmpty());
    QVERIFY(read.list->sameContent(list));
}

void TestListFile::stringPrefixes_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QByteArray>("prefix");
    QTest::newRow("empty") << 0 << hex("00");
    QTest::newRow("254") << 254 << hex("FE");
    QTest::newRow("255") << 255 << hex("FF FF00");
    QTest::newRow("256") << 256 << hex("FF 0001");
    QTest::newRow("65533") << 65533 << hex("FF FDFF");
    QTest::newRow("65534") << 65534 << hex("FF FFFF FEFF0000");
    QTest::newRow("65535") << 65535 << hex("FF FFFF FFFF0000");
    QTest::newRow("70000") << 70000 << hex("FF FFFF 70110100");
}

void TestListFile::stringPrefixes()
{
    QFETCH(int, length);
    QFETCH(QByteArray, prefix);
    CItemList list;
    list.m_strSoundFile = QByteArray(length, 's');
    const QByteArray bytes = writeBytes(list);
    // The sound file is the first string, at offset 19.
    QCOMPARE(bytes.mid(19, prefix.size()).toHex(' '), prefix.toHex(' '));
    QCOMPARE(bytes.mid(19 + prefix.size(), length), list.m_strSoundFile);
    QCOMPARE(bytes.size(), 36 - 1 + prefix.size() + length);

    const auto read = readBytes(bytes);
    QCOMPARE(read.status, ListArchive::ReadResult::Status::Loaded);
    QCOMPARE(read.list->m_strSoundFile, list.m_strSoundFile);
}

void TestListFile::laterTargetsCarryClassTag()
{
    CItemList list;
    list.append(makeItem(CItem::kindIcmp, "a", 1, 1));
    list.append(makeItem(CItem::kindConnect, "bb", 2));
    list.append(makeItem(7, "ccc", -3));
    const QByteArray expected = listHeader + defaultSettings() + hex("0300") + itemHeader + itemFields(1, 0, "a", 1)
        + hex("0380") + itemFields(0, 1, "bb", 2) + hex("0380") + itemFields(0, 7, "ccc", -3);
    QCOMPARE(writeBytes(list).toHex(' '), expected.toHex(' '));
    const auto read = readBytes(expected);
    QCOMPARE(read.status, ListArchive::ReadResult::Status::Loaded);
    QVERIFY(read.list->sameContent(list));
}

void TestListFile::countForms_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("countBytes");
    QTest::newRow("65534") << 65534 << hex("FEFF");
    QTest::newRow("65535") << 65535 << hex("FFFF FFFF0000");
    // Object numbers pass 0x7FFF here; the class tag stays 03 80.
    QTest::newRow("70000") << 70000 << hex("FFFF 70110100");
}

void TestListFile::countForms()
{
    QFETCH(int, count);
    QFETCH(QByteArray, countBytes);
    CItemList list;
    for (int i = 0; i < count; ++i)
        list.append(makeItem(i % 2, QByteArray::number(i), i));
    const QByteArray bytes = writeBytes(list);
    QCOMPARE(bytes.mid(34, countBytes.size()).toHex(' '), countBytes.toHex(' '));
    const QByteArray lastTag = hex("0380") + itemFields(0, (count - 1) % 2, QByteArray::number(count - 1), count - 1);
    QVERIFY(bytes.endsWith(lastTag));
    const auto read = readBytes(bytes);
    QCOMPARE(read.status, ListArchive::ReadResult::Status::Loaded);
    QVERIFY(read.list->sameContent(list));
}

void TestListFile::icmpTargetKeepsPort()
{
    CItemList list;
    list.append(makeItem(CItem::kindIcmp, "host", 4321, 1));
    const auto read = readBytes(writeBytes(list));
    QCOMPARE(read.list->at(0).m_nPort, 4321);
    QCOMPARE(read.list->at(0).m_bLastOk, 1);
}

void TestListFile::readerAcceptsOtherForms_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("soundFile");
    QTest::addColumn<QByteArrayList>("addresses");

    const QByteArray settings = defaultSettings();
    const QByteArray one = itemFields(0, 0, "a", 80);
    const QByteArray two = itemFields(0, 1, "b", 81);

    QTest::newRow("wide string") << (listHeader + hex("01000000 FF FEFF 03 C400 AC20 4100") + hex("00 0F000000 00000000 00000000 00 0000"))
                                 << QByteArray("\xc3\x84\xe2\x82\xac" "A") << QByteArrayList{};
    QTest::newRow("wide string, 16-bit count") << (listHeader + hex("01000000 FF FEFF FF 0100 4200") + hex("00 0F000000 00000000 00000000 00 0000"))
                                               << QByteArray("B") << QByteArrayList{};
    // Wide text is held as UTF-8, which has room for every character; a
    // surrogate without its partner is none and becomes U+FFFD.
    QTest::newRow("wide string, Latin-1, a pair, NUL")
        << (listHeader + hex("01000000 FF FEFF 05 E900 3DD8 00DE 0000 FF00") + hex("00 0F000000 00000000 00000000 00 0000"))
        << QByteArray("\xc3\xa9\xf0\x9f\x98\x80\0\xc3\xbf", 9) << QByteArrayList{};
    QTest::newRow("wide string, unpaired surrogates")
        << (listHeader + hex("01000000 FF FEFF 05 4100 00D8 4200 E9DC 3DD8") + hex("00 0F000000 00000000 00000000 00 0000"))
        << QByteArray("A\xef\xbf\xbd" "B\xef\xbf\xbd\xef\xbf\xbd") << QByteArrayList{};
    QTest::newRow("short string in long prefix") << (listHeader + hex("01000000 FF 0300") + "abc" + hex("00 0F000000 00000000 00000000 00 0000"))
                                                 << QByteArray("abc") << QByteArrayList{};
    QTest::newRow("32-bit count") << (listHeader + settings + hex("FFFF 02000000") + itemHeader + one + hex("0380") + two)
                                  << QByteArray() << QByteArrayList{"a", "b"};
    QTest::newRow("0x7FFF class form") << (listHeader + settings + hex("0200") + itemHeader + one + hex("FF7F 03000080") + two)
                                       << QByteArray() << QByteArrayList{"a", "b"};
    QTest::newRow("reference to earlier target") << (listHeader + settings + hex("0200") + itemHeader + one + hex("0400"))
                                                 << QByteArray() << QByteArrayList{"a", "a"};
    QTest::newRow("0x7FFF reference form") << (listHeader + settings + hex("0200") + itemHeader + one + hex("FF7F 04000000"))
                                           << QByteArray() << QByteArrayList{"a", "a"};
    QTest::newRow("class described twice") << (listHeader + settings + hex("0300") + itemHeader + one + itemHeader + two + hex("0580") + one)
                                           << QByteArray() << QByteArrayList{"a", "b", "a"};
    QTest::newRow("bytes after the list") << (listHeader + settings + hex("0100") + itemHeader + one + "trailing junk")
                                          << QByteArray() << QByteArrayList{"a"};
}

void TestListFile::readerAcceptsOtherForms()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, soundFile);
    QFETCH(QByteArrayList, addresses);
    const auto read = readBytes(bytes);
    QCOMPARE(read.status, ListArchive::ReadResult::Status::Loaded);
    QCOMPARE(read.list->m_strSoundFile, soundFile);
    QCOMPARE(read.list->count(), addresses.size());
    for (int i = 0; i < read.list->count(); ++i)
        QCOMPARE(read.list->at(i).m_strAddress, addresses.at(i));
}

void TestListFile::formatErrors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray settings = defaultSettings();
    const QByteArray one = itemFields(0, 0, "a", 80);

    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("first class CItem") << (itemHeader + one);
    QTest::newRow("CItemList schema 1") << (hex("FFFF 0100 0900") + "CItemList" + settings + hex("0000"));
    QTest::newRow("unknown class") << (hex("FFFF 0000 0900") + "CItemLisT" + settings + hex("0000"));
    QTest::newRow("class name of 64 bytes") << (hex("FFFF 0000 4000") + QByteArray(64, 'C') + settings + hex("0000"));
    QTest::newRow("top-level class tag unknown") << hex("0180");
    QTest::newRow("top-level reference") << hex("0100");
    QTest::newRow("top-level 0x7FFF reference") << hex("FF7F 05000000");
    QTest::newRow("element CItemList") << (listHeader + settings + hex("0100 0180") + settings + hex("0000"));
    QTest::newRow("element new class CItemList") << (listHeader + settings + hex("0100") + listHeader + settings + hex("0000"));
    QTest::newRow("element CItem schema 1") << (listHeader + settings + hex("0100 FFFF 0100 0500") + "CItem" + one);
    QTest::newRow("element unknown class number") << (listHeader + settings + hex("0100 0580") + one);
    QTest::newRow("element 0x7FFF unknown class") << (listHeader + settings + hex("0100 FF7F 09000080") + one);
    QTest::newRow("element reference to the list") << (listHeader + settings + hex("0100 0200"));
    QTest::newRow("element reference to a class") << (listHeader + settings + hex("0200") + itemHeader + one + hex("0300"));
    QTest::newRow("element reference not yet read") << (listHeader + settings + hex("0100 0900"));
    QTest::newRow("element no object") << (listHeader + settings + hex("0100 0000"));
    QTest::newRow("element no object, 0x7FFF form") << (listHeader + settings + hex("0100 FF7F 00000000"));
    QTest::newRow("fewer targets than counted") << (listHeader + settings + hex("0200") + itemHeader + one);
    QTest::newRow("string longer than the file") << (listHeader + hex("01000000 FF FFFF FFFFFFFF") + "abc");
    QTest::newRow("wide string longer than the file") << (listHeader + hex("01000000 FF FEFF FF FFFF FFFFFFFF") + "ab");
}

void TestListFile::formatErrors()
{
    QFETCH(QByteArray, bytes);
    const auto read = readBytes(bytes);
    QCOMPARE(read.status, ListArchive::ReadResult::Status::FormatError);
    QVERIFY(!read.list);
}

void TestListFile::everyTruncationIsFormatError()
{
    CItemList list;
    list.m_strLogFile = "log";
    list.append(makeItem(0, "192.0.2.1", 80));
    list.append(makeItem(1, "example", 443));
    const QByteArray bytes = writeBytes(list);
    for (int n = 0; n < bytes.size(); ++n)
        QVERIFY2(readBytes(bytes.left(n)).status == ListArchive::ReadResult::Status::FormatError,
                 qPrintable(QString::number(n)));
    QCOMPARE(readBytes(bytes).status, ListArchive::ReadResult::Status::Loaded);
}

void TestListFile::expansionBound_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loads");
    const QByteArray address(64 * 1024, 'a');
    const quint32 perTextBound = quint32(ListArchive::maxTextBytes / address.size());
    QByteArray soundSettings = defaultSettings();
    soundSettings.replace(4, 1, hex("FF FFFF 00000100") + QByteArray(64 * 1024, 's'));

    QTest::newRow("targets at the bound") << backReferences(ListArchive::maxTargets, "h") << true;
    QTest::newRow("one target more") << backReferences(ListArchive::maxTargets + 1, "h") << false;
    QTest::newRow("text at the bound") << backReferences(perTextBound, address) << true;
    QTest::newRow("text of one target more") << backReferences(perTextBound + 1, address) << false;
    QTest::newRow("settings and targets beyond the bound together")
        << backReferences(perTextBound, address, soundSettings) << false;
    // Only the count claims it: refused before a single target is read.
    QByteArray claimed = backReferences(2, "h");
    claimed.replace(listHeader.size() + defaultSettings().size() + 2, 4, hex("80F0FA02"));
    QTest::newRow("50 million targets claimed") << claimed << false;
}

// A small file cannot claim huge memory by referring back to one target
// again and again: what a list may expand to is bounded, and a file beyond
// the bound is refused as corrupt.
void TestListFile::expansionBound()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loads);
    const auto read = readBytes(bytes);
    if (loads) {
        QCOMPARE(read.status, ListArchive::ReadResult::Status::Loaded);
        QVERIFY(read.list->count() > 1);
    } else {
        QCOMPARE(read.status, ListArchive::ReadResult::Status::FormatError);
        QVERIFY(!read.list);
    }
}

void TestListFile::loadBeyondBoundIsCorrupt()
{
    const QString path = m_dir.filePath(QStringLiteral("expanding.hxl"));
    writeFile(path, backReferences(ListArchive::maxTargets + 1, "h"));
    auto current = distinctList();
    RecordingMessageBox messages;
    QCOMPARE(ListFile::LoadList(path, current, messages), ListFile::LoadResult::FormatError);
    QCOMPARE(messages.events(),
             QStringList({QStringLiteral("beep stop"),
                          QStringLiteral("message stop: Error: Load failure.  File may be corrupted.")}));
    QVERIFY(current->sameContent(*distinctList()));
}

void TestListFile::topLevelNoObject()
{
    const QString path = m_dir.filePath(QStringLiteral("null.hxl"));
    writeFile(path, hex("0000") + listHeader);
    auto current = distinctList();
    const CItem *kept = &current->at(0);
    RecordingMessageBox messages;
    QCOMPARE(ListFile::LoadList(path, current, messages), ListFile::LoadResult::NothingRead);
    QVERIFY(messages.events().isEmpty());
    QCOMPARE(&current->at(0), kept);
    QVERIFY(current->sameContent(*distinctList()));
}

void TestListFile::saveAndLoadFile()
{
    const QString path = m_dir.filePath(QStringLiteral("roundtrip.hxl"));
    CItemList list;
    list.m_strLogFile = "/var/log/hollerix.log";
    list.m_nLogMode = CItemList::logOnFailure;
    list.m_bPopupAlert = 0;
    list.m_strSoundFile = "/usr/share/sounds/alert.wav";
    list.m_strExecuteCommand = "notify-send \"link down\"";
    list.m_nPeriod = 100000;
    list.m_bStartAutomatically = 1;
    list.append(makeItem(0, "127.0.0.1", 80, 1));
    list.append(makeItem(1, "localhost", 65616));
    RecordingMessageBox messages;
    QVERIFY(ListFile::SaveList(list, path, messages));
    QCOMPARE(readFile(path), writeBytes(list));

    auto current = std::make_unique<CItemList>();
    QCOMPARE(ListFile::LoadList(path, current, messages), ListFile::LoadResult::Loaded);
    QVERIFY(current->sameContent(list));
    QVERIFY(messages.events().isEmpty());
}

void TestListFile::shorterListOverLongerFile()
{
    const QString path = m_dir.filePath(QStringLiteral("shorter.hxl"));
    CItemList longer;
    for (int i = 0; i < 3; ++i)
        longer.append(makeItem(1, "host-" + QByteArray::number(i), 80 + i));
    RecordingMessageBox messages;
    QVERIFY(ListFile::SaveList(longer, path, messages));
    const QByteArray oldBytes = readFile(path);

    CItemList shorter;
    shorter.append(makeItem(0, "x", 1));
    QVERIFY(ListFile::SaveList(shorter, path, messages));
    // The new file takes the old one's place whole: no tail is left behind.
    QVERIFY(oldBytes.size() > writeBytes(shorter).size());
    QCOMPARE(readFile(path), writeBytes(shorter));

    auto current = std::make_unique<CItemList>();
    QCOMPARE(ListFile::LoadList(path, current, messages), ListFile::LoadResult::Loaded);
    QVERIFY(current->sameContent(shorter));
    QVERIFY(messages.events().isEmpty());
}

void TestListFile::loadFormatErrorKeepsList()
{
    const QString path = m_dir.filePath(QStringLiteral("corrupt.hxl"));
    writeFile(path, hex("FFFF 0100 0900") + "CItemList" + defaultSettings() + hex("0000"));
    auto current = distinctList();
    RecordingMessageBox messages;
    QCOMPARE(ListFile::LoadList(path, current, messages), ListFile::LoadResult::FormatError);
    QCOMPARE(messages.events(),
             QStringList({QStringLiteral("beep stop"),
                          QStringLiteral("message stop: Error: Load failure.  File may be corrupted.")}));
    QVERIFY(current->sameContent(*distinctList()));
}

void TestListFile::loadFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::newRow("missing file") << QStringLiteral("does-not-exist.hxl") << QStringLiteral("2");
    QTest::newRow("missing directory") << QStringLiteral("nodir/list.hxl") << QStringLiteral("2");
    // Opens, but cannot be read.
    QTest::newRow("directory") << QStringLiteral("adir") << QStringLiteral("15");
    QTest::newRow("quoted path") << QStringLiteral("\"list.hxl\"") << QStringLiteral("2");
}

void TestListFile::loadFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    QDir(m_dir.path()).mkpath(QStringLiteral("adir"));
    writeFile(m_dir.filePath(QStringLiteral("list.hxl")), writeBytes(CItemList()));
    const QString path = m_dir.filePath(name);
    auto current = distinctList();
    RecordingMessageBox messages;
    QCOMPARE(ListFile::LoadList(path, current, messages), ListFile::LoadResult::OpenFailed);
    QCOMPARE(messages.events(),
             QStringList({QStringLiteral("beep exclamation"),
                          QStringLiteral("message exclamation: Loading %1 failed (returned a 0x%2).").arg(path, code)}));
    QVERIFY(current->sameContent(*distinctList()));
}

void TestListFile::loadPermissionDenied()
{
    if (::geteuid() == 0)
        QSKIP("root reads every file; permission denied cannot be provoked");
    const QString path = m_dir.filePath(QStringLiteral("locked.hxl"));
    writeFile(path, writeBytes(CItemList()));
    QFile::setPermissions(path, QFileDevice::Permissions());
    auto current = distinctList();
    RecordingMessageBox messages;
    QCOMPARE(ListFile::LoadList(path, current, messages), ListFile::LoadResult::OpenFailed);
    QCOMPARE(messages.events().value(1),
             QStringLiteral("message exclamation: Loading %1 failed (returned a 0xd).").arg(path));
}

void TestListFile::saveFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::newRow("missing directory") << QStringLiteral("nodir/list.hxl") << QStringLiteral("2");
    QTest::newRow("directory") << QStringLiteral("savedir") << QStringLiteral("15");
}

void TestListFile::saveFailures()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    QDir(m_dir.path()).mkpath(QStringLiteral("savedir"));
    const QString path = m_dir.filePath(name);
    RecordingMessageBox messages;
    QVERIFY(!ListFile::SaveList(CItemList(), path, messages));
    QCOMPARE(messages.events(),
             QStringList({QStringLiteral("beep exclamation"),
                          QStringLiteral("message exclamation: Opening %1 failed (returned a 0x%2).").arg(path, code)}));
}

// A save that cannot be completed (here the file-size limit stands in for a
// full disk) leaves the old file as it was, and nothing beside it.
void TestListFile::failedSaveKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.hxl"));
    RecordingMessageBox messages;
    auto old = distinctList();
    QVERIFY(ListFile::SaveList(*old, path, messages));
    const QByteArray oldBytes = readFile(path);

    CItemList longer;
    for (int i = 0; i < 200; ++i)
        longer.append(makeItem(CItem::kindConnect, "host-" + QByteArray::number(i) + ".example", 80));
    const qint64 limit = oldBytes.size() + 100;
    QVERIFY(writeBytes(longer).size() > limit);

    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    rlimit lowered = saved;
    lowered.rlim_cur = rlim_t(limit);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &lowered) == 0);
    const bool saved1 = ListFile::SaveList(longer, path, messages);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!saved1);
    QCOMPARE(messages.events(),
             QStringList({QStringLiteral("beep exclamation"),
                          QStringLiteral("message exclamation: Opening %1 failed (returned a 0x1b).").arg(path)}));
    QCOMPARE(readFile(path), oldBytes);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("full.hxl")});
    auto current = std::make_unique<CItemList>();
    QCOMPARE(ListFile::LoadList(path, current, messages), ListFile::LoadResult::Loaded);
    QVERIFY(current->sameContent(*old));
}

// A file the user may not write is not replaced, though the directory would
// let a new file take its place: the save is refused as before.
void TestListFile::saveReadOnlyFileRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("locked.hxl"));
    RecordingMessageBox messages;
    QVERIFY(ListFile::SaveList(CItemList(), path, messages));
    const QByteArray oldBytes = readFile(path);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0444) == 0);
    const QString expected = QStringLiteral("message exclamation: Opening %1 failed (returned a 0xd).").arg(path);

    if (::geteuid() != 0) {
        QVERIFY(!ListFile::SaveList(*distinctList(), path, messages));
        QCOMPARE(messages.events().value(1), expected);
    } else {
        // Root writes every file: the save runs as nobody, in a directory
        // anyone may write to.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0777) == 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            RecordingMessageBox childMessages;
            const bool saved = ListFile::SaveList(*distinctList(), path, childMessages);
            ::_exit(saved ? 1 : childMessages.events().value(1) == expected ? 0 : 2);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }
    QCOMPARE(readFile(path), oldBytes);
}

void TestListFile::saveRefusesWhatIsNoFile_data()
{
    QTest::addColumn<QString>("kind"); // what stands at the path
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<QString>("reason");
    const QString pipe = QStringLiteral("a named pipe (FIFO)");
    QTest::newRow("pipe") << "pipe" << false << pipe;
    QTest::newRow("pipe behind a link") << "pipe" << true << pipe;
    QTest::newRow("device") << "device" << true << QStringLiteral("a device");
    QTest::newRow("socket") << "socket" << false << QStringLiteral("a socket");
}

// A pipe, a device or a socket never takes a list: the save is refused with
// the reason, nothing is written into it and nothing waits. (The pipe has a
// reader, so that writing into it would not block but show.)
void TestListFile::saveRefusesWhatIsNoFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, throughLink);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QString special = dir.filePath(QStringLiteral("special"));
    FileDescriptor reader;
    FileDescriptor socketFd;
    if (kind == QLatin1String("pipe")) {
        QCOMPARE(::mkfifo(QFile::encodeName(special).constData(), 0600), 0);
        reader.reset(::open(QFile::encodeName(special).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        QVERIFY(reader.isValid());
    } else if (kind == QLatin1String("device")) {
        special = QStringLiteral("/dev/null");
    } else {
        socketFd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(special);
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::bind(socketFd.get(), reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    }
    QString path = special;
    if (throughLink) {
        path = dir.filePath(QStringLiteral("list.hxl"));
        QVERIFY(QFile::link(special, path));
    }

    RecordingMessageBox messages;
    QVERIFY(!ListFile::SaveList(*distinctList(), path, messages));
    QCOMPARE(messages.events(),
             QStringList({QStringLiteral("beep exclamation"),
                          QStringLiteral("message exclamation: Saving %1 refused: it is %2, and a list is saved "
                                         "only as a regular file.")
                              .arg(path, reason)}));
    if (reader.isValid()) {
        // Nothing to read: no writer (0) or one that wrote nothing (EAGAIN).
        char byte;
        QVERIFY(::read(reader.get(), &byte, 1) <= 0);
    }
    // Nothing new beside it either.
    QStringList expected{QStringLiteral("special")};
    if (throughLink && kind != QLatin1String("device"))
        expected << QStringLiteral("list.hxl");
    if (kind == QLatin1String("device"))
        expected = QStringList{QStringLiteral("list.hxl")};
    expected.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System),
             expected);
}

enum class Leftover { Kept, Removed };

void TestListFile::removeLeftovers_data()
{
    QTest::addColumn<QString>("name"); // in dir, or in dir/shared, where list.hxl links to
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("ageSeconds"); // last written this long before the run began; < 0 after
    QTest::addColumn<bool>("otherUser");
    QTest::addColumn<int>("fate");
    const int removed = int(Leftover::Removed);
    const int kept = int(Leftover::Kept);
    QTest::newRow("an earlier run's") << ".list.hxl.0k3z9qa1" << 0600 << 3600 << false << removed;
    QTest::newRow("an earlier run's, digits only") << ".list.hxl.00000042" << 0600 << 1 << false << removed;
    QTest::newRow("beside the linked file") << "shared/.real.hxl.abcdefgh" << 0600 << 3600 << false << removed;
    QTest::newRow("of a save going on now") << ".list.hxl.0k3z9qa1" << 0600 << -5 << false << kept;
    QTest::newRow("other permissions") << ".list.hxl.0k3z9qa1" << 0644 << 3600 << false << kept;
    QTest::newRow("another user's") << ".list.hxl.0k3z9qa1" << 0600 << 3600 << true << kept;
    QTest::newRow("seven characters") << ".list.hxl.0k3z9qa" << 0600 << 3600 << false << kept;
    QTest::newRow("nine characters") << ".list.hxl.0k3z9qa12" << 0600 << 3600 << false << kept;
    QTest::newRow("capital letters") << ".list.hxl.0K3Z9QA1" << 0600 << 3600 << false << kept;
    QTest::newRow("another file's") << ".other.hxl.0k3z9qa1" << 0600 << 3600 << false << kept;
    QTest::newRow("not hidden") << "list.hxl.0k3z9qa1" << 0600 << 3600 << false << kept;
}

// What a killed save leaves (a private temporary file under the save's name
// pattern) goes; what may be anything else stays.
void TestListFile::removeLeftovers()
{
    QFETCH(QString, name);
    QFETCH(int, mode);
    QFETCH(int, ageSeconds);
    QFETCH(bool, otherUser);
    QFETCH(int, fate);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("shared")));
    const QByteArray listBytes = writeBytes(*distinctList());
    writeFile(dir.filePath(QStringLiteral("shared/real.hxl")), listBytes);
    QVERIFY(QFile::link(QStringLiteral("shared/real.hxl"), dir.filePath(QStringLiteral("list.hxl"))));
    const QString path = dir.filePath(name);
    writeFile(path, listBytes);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    if (otherUser && ::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
        QSKIP("changing a file's owner needs root");
    const QDateTime runStart = QDateTime::currentDateTimeUtc();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(runStart.addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    file.close();

    ListFile::removeLeftovers(dir.filePath(QStringLiteral("list.hxl")), runStart);
    QCOMPARE(QFileInfo::exists(path), Leftover(fate) == Leftover::Kept);
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("list.hxl"))).isSymLink());
    QCOMPARE(readFile(dir.filePath(QStringLiteral("shared/real.hxl"))), listBytes);
}

// The next save of a list (the window's and --import's alike) removes what a
// save of it killed before this run left, and leaves nothing of its own.
void TestListFile::saveRemovesLeftovers()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.hxl"));
    const QString leftover = dir.filePath(QStringLiteral(".list.hxl.x0x0x0x0"));
    writeFile(leftover, "half a list");
    QCOMPARE(::chmod(QFile::encodeName(leftover).constData(), 0600), 0);
    QFile file(leftover);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(ListFile::programStart().addSecs(-60), QFileDevice::FileModificationTime));
    file.close();

    RecordingMessageBox messages;
    QVERIFY(ListFile::SaveList(*distinctList(), path, messages));
    QCOMPARE(messages.events(), QStringList());
    QCOMPARE(readFile(path), writeBytes(*distinctList()));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("list.hxl")});
}

void TestListFile::saveKeepsMode_data()
{
    QTest::addColumn<uint>("mode");
    QTest::newRow("private") << 0600u;
    QTest::newRow("group may read") << 0640u;
    QTest::newRow("others may read") << 0604u;
    QTest::newRow("everyone may write") << 0666u;
}

void TestListFile::saveKeepsMode()
{
    QFETCH(uint, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mode.hxl"));
    const QByteArray native = QFile::encodeName(path);
    RecordingMessageBox messages;
    QVERIFY(ListFile::SaveList(CItemList(), path, messages));
    QVERIFY(::chmod(native.constData(), mode) == 0);

    QVERIFY(ListFile::SaveList(*distinctList(), path, messages));
    QVERIFY(messages.events().isEmpty());
    struct stat st;
    QVERIFY(::stat(native.constData(), &st) == 0);
    QCOMPARE(uint(st.st_mode & 07777), mode);
    QCOMPARE(readFile(path), writeBytes(*distinctList()));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("mode.hxl")});
}

void TestListFile::saveThroughSymlink_data()
{
    QTest::addColumn<QString>("linkTarget"); // relative to the link's own directory
    QTest::addColumn<QString>("file");       // the file that ends up written, relative to the test directory
    QTest::newRow("beside the link") << QStringLiteral("real.hxl") << QStringLiteral("links/real.hxl");
    QTest::newRow("in another directory") << QStringLiteral("../lists/real.hxl") << QStringLiteral("lists/real.hxl");
    QTest::newRow("a link to a link") << QStringLiteral("second") << QStringLiteral("links/real.hxl");
    QTest::newRow("to a file not yet there") << QStringLiteral("../lists/new.hxl") << QStringLiteral("lists/new.hxl");
}

// A link stays a link: the file it points to gets the new list.
void TestListFile::saveThroughSymlink()
{
    QFETCH(QString, linkTarget);
    QFETCH(QString, file);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("links")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("lists")));
    RecordingMessageBox messages;
    QVERIFY(ListFile::SaveList(CItemList(), dir.filePath(QStringLiteral("links/real.hxl")), messages));
    QVERIFY(ListFile::SaveList(CItemList(), dir.filePath(QStringLiteral("lists/real.hxl")), messages));
    QVERIFY(::symlink("real.hxl", QFile::encodeName(dir.filePath(QStringLiteral("links/second"))).constData()) == 0);
    const QString link = dir.filePath(QStringLiteral("links/list.hxl"));
    QVERIFY(::symlink(QFile::encodeName(linkTarget).constData(), QFile::encodeName(link).constData()) == 0);

    QVERIFY(ListFile::SaveList(*distinctList(), link, messages));
    QVERIFY(messages.events().isEmpty());
    char stored[256] = {};
    QVERIFY(::readlink(QFile::encodeName(link).constData(), stored, sizeof stored - 1) > 0);
    QCOMPARE(QFile::decodeName(stored), linkTarget);
    QCOMPARE(readFile(dir.filePath(file)), writeBytes(*distinctList()));
    auto current = std::make_unique<CItemList>();
    QCOMPARE(ListFile::LoadList(link, current, messages), ListFile::LoadResult::Loaded);
    QVERIFY(current->sameContent(*distinctList()));
}

namespace {

// A list with every original setting and three targets, and the added
// settings at their defaults.
CItemList plainList()
{
    CItemList list;
    list.m_strLogFile = "/var/log/hollerix.log";
    list.m_nLogMode = CItemList::logAlways;
    list.m_bPopupAlert = 0;
    list.m_strSoundFile = "/usr/share/sounds/alert.wav";
    list.m_strExecuteCommand = "notify-send \"link down\"";
    list.m_nPeriod = 5;
    list.m_bStartAutomatically = 1;
    list.append(makeItem(CItem::kindIcmp, "127.0.0.1", 80, 1));
    list.append(makeItem(CItem::kindConnect, "localhost", 8080));
    list.append(makeItem(CItem::kindConnect, "h\xe9\n", -1));
    return list;
}

QByteArray block(const QByteArray &text, quint16 version = 1)
{
    QByteArray b = "Hollerix";
    b += char(version & 0xFF);
    b += char(version >> 8);
    for (int i = 0; i < 4; ++i)
        b += char(quint32(text.size()) >> (8 * i));
    b += text;
    const quint32 crc = ListExtension::crc32(text);
    for (int i = 0; i < 4; ++i)
        b += char(crc >> (8 * i));
    return b;
}

} // namespace

void TestListFile::addedSettings_data()
{
    QTest::addColumn<qint32>("alertAfter");
    QTest::addColumn<qint32>("notifyRecovery");
    QTest::addColumn<qint32>("logRtt");
    QTest::addColumn<qint32>("probesInFlight");
    QTest::newRow("defaults") << 1 << 0 << 0 << 1;
    QTest::newRow("alert after 3 failures") << 3 << 0 << 0 << 1;
    QTest::newRow("recovery notices") << 1 << 1 << 0 << 1;
    QTest::newRow("round-trip time in the log") << 1 << 0 << 1 << 1;
    QTest::newRow("8 probes in flight") << 1 << 0 << 0 << 8;
    QTest::newRow("all of them") << 5 << 1 << 1 << 512;
    QTest::newRow("values only a hand-made file holds") << -7 << 2 << std::numeric_limits<qint32>::min() << 0;
    QTest::newRow("more in flight than a cycle keeps") << 1 << 0 << 0 << std::numeric_limits<qint32>::max();
}

// With the defaults the file is the original format byte for byte. Otherwise
// it is that same file and then the block: a reader of the original format
// reads the whole list (it stops at the end of the object) and this reader
// reads the added settings too.
void TestListFile::addedSettings()
{
    QFETCH(qint32, alertAfter);
    QFETCH(qint32, notifyRecovery);
    QFETCH(qint32, logRtt);
    QFETCH(qint32, probesInFlight);
    const CItemList plain = plainList();
    CItemList list = plain;
    list.m_nAlertAfter = alertAfter;
    list.m_bNotifyRecovery = notifyRecovery;
    list.m_bLogRtt = logRtt;
    list.m_nProbesInFlight = probesInFlight;

    const QByteArray original = writeBytes(plain);
    const QByteArray bytes = writeBytes(list);
    QVERIFY(bytes.startsWith(original));
    if (ListExtension::hasDefaults(list)) {
        QCOMPARE(bytes, original);
    } else {
        QCOMPARE(bytes.mid(original.size()),
                 block("alert_after=" + QByteArray::number(alertAfter) + "\nnotify_recovery="
                       + QByteArray::number(notifyRecovery) + "\nlog_rtt=" + QByteArray::number(logRtt) + "\nprobes_in_flight="
                       + QByteArray::number(probesInFlight) + "\n"));
    }
    const auto read = readBytes(bytes);
    QCOMPARE(read.status, ListArchive::ReadResult::Status::Loaded);
    QVERIFY(read.list->sameContent(list));
    const auto withoutBlock = readBytes(original);
    QVERIFY(withoutBlock.list->sameContent(plain));

    // Through the file, as Save List and Load List do.
    const QString path = m_dir.filePath(QStringLiteral("added-%1.hxl").arg(QTest::currentDataTag()));
    RecordingMessageBox messages;
    QVERIFY(ListFile::SaveList(list, path, messages));
    QCOMPARE(readFile(path), bytes);
    auto current = std::make_unique<CItemList>();
    QCOMPARE(ListFile::LoadList(path, current, messages), ListFile::LoadResult::Loaded);
    QVERIFY(current->sameContent(list));
}

void TestListFile::damagedBlockIgnored_data()
{
    CItemList list = plainList();
    list.m_nAlertAfter = 4;
    list.m_bNotifyRecovery = 1;
    const QByteArray original = writeBytes(plainList());
    const QByteArray good = writeBytes(list);
    QByteArray b;

    QTest::addColumn<QByteArray>("bytes");
    b = good;
    b[b.size() - 1] = char(b[b.size() - 1] ^ 1);
    QTest::newRow("wrong checksum") << b;
    b = good;
    b[original.size() + 20] = '9';
    QTest::newRow("text changed") << b;
    b = good;
    b[original.size() + 8] = 2;
    QTest::newRow("another version") << b;
    QTest::newRow("cut short") << good.left(good.size() - 1);
    QTest::newRow("length above the bound") << (original + block(QByteArray(ListExtension::maxText + 1, 'x')));
    b = good;
    b[original.size()] = 'h';
    QTest::newRow("another mark") << b;
    QTest::newRow("the tail of an older file") << (original + good.mid(original.size() - 7));
    QTest::newRow("junk") << (original + "trailing junk");
}

// Bytes behind the list that are not a whole, intact block leave the added
// settings at their defaults, and the list loads as before.
void TestListFile::damagedBlockIgnored()
{
    QFETCH(QByteArray, bytes);
    const auto read = readBytes(bytes);
    QCOMPARE(read.status, ListArchive::ReadResult::Status::Loaded);
    QVERIFY(read.list->sameContent(plainList()));
}

// Keys a reader does not know, lines without a value and values that are no
// number are passed over; the rest apply. A key left out (probes_in_flight,
// which blocks written before it existed lack) keeps its default.
void TestListFile::blockKeysAndLines()
{
    QCOMPARE(ListExtension::crc32("123456789"), 0xCBF43926u);
    const QByteArray bytes = writeBytes(plainList())
        + block("future_setting=9\nalert_after=4\nnot a setting\nlog_rtt=yes\n=1\nnotify_recovery=1");
    const auto read = readBytes(bytes);
    QCOMPARE(read.status, ListArchive::ReadResult::Status::Loaded);
    QCOMPARE(read.list->m_nAlertAfter, 4);
    QCOMPARE(read.list->m_bNotifyRecovery, 1);
    QCOMPARE(read.list->m_bLogRtt, 0);
    QCOMPARE(read.list->m_nProbesInFlight, 1);
    QCOMPARE(read.list->count(), 3);
}

QTEST_GUILESS_MAIN(TestListFile)
#include "tst_listfile.moc"
