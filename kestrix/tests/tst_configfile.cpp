/*
 * Writes Kestrix.INI into a temporary directory, loads or saves it through a ConfigFile, and
 * compares the resulting records, window controls and bytes. Fixture holds one ConfigFile together
 * with the records it fills; two fixtures on the same directory act as two program runs, one
 * saving and the next reading. globals() and describe() turn the records into text lists, so that
 * a mismatch names the field. A ConfigFile also keeps the last text loaded or saved in its holder,
 * which several tests check because slots are read from it when a later load fails.
 */
#include "config/ConfigFile.h"
#include "common/ByteText.h"
#include "core/MainWindowModel.h"
#include "core/TrackerState.h"
#include "fakes/VirtualScheduler.h"
#include "feedback/EventLog.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

// Reading and writing Kestrix.INI: the key lookup, the value forms, the
// password encoding, the slot rules, the exact bytes written and what a
// failed load or save leaves behind.

namespace {

// A short key so that expected password hex can be worked out by hand.
const QByteArray TestKey = QByteArrayLiteral("0123456789");

// Everything ReadConfiguration and SaveConfiguration touch, around one
// configuration directory.
struct Fixture
{
    // The config is given references to the members here, before the directory is known. The path
    // is therefore taken from the state when a file is read or saved, and ConfigDirectory has to
    // be set before that.
    explicit Fixture(const QString &directory, const QByteArray &key = TestKey)
        : config(settings, links, mailboxes, window, state, key)
    {
        state.ConfigDirectory = directory;
    }

    QString path() const { return state.ConfigDirectory + QStringLiteral("/Kestrix.INI"); }

    void write(const QByteArray &bytes) const
    {
        QFile file(path());
        // QVERIFY and QCOMPARE return from this function alone. A failed write marks the test as
        // failed, but the calling test goes on.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    QByteArray bytes() const
    {
        // A file that is missing or cannot be opened gives the same empty result as an empty file.
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void read() { config.ReadConfiguration(); }

    // The config must stay the last member: members are built in the order declared, and it is
    // constructed from all those above it.
    TrackerSettings settings;
    SlotTable<LinkProfile> links;
    SlotTable<MailboxProfile> mailboxes;
    MainWindowModel window;
    TrackerState state;
    ConfigFile config;
};

QString yes(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// The global settings, the controls that hold settings and the clock
// controls that follow NTPactive, as comparable text.
QStringList globals(const Fixture &f)
{
    // The order counts. The first 20 entries are values kept in the file, the last three are
    // controls derived from NTPactive, and saveThenReadSameRecords() cuts the list at 20. LOGLink
    // stands in the file under the key LOGConnection.
    const TrackerSettings &s = f.settings;
    const MainWindowModel &w = f.window;
    return {
        "LOGReset=" + yes(s.LOGReset),
        "LOGLink=" + yes(s.LOGLink),
        "LOGMail=" + yes(s.LOGMail),
        "LOGTime=" + yes(s.LOGTime),
        "AutoDisconnect=" + yes(s.AutoDisconnect),
        "StartupState=" + QString::number(s.StartupState),
        "DialOnDemand=" + yes(s.DialOnDemand),
        "NTPactive=" + yes(s.NTPactive),
        "NTPServer=" + s.NTPServer,
        "AutoSyncStartup=" + yes(s.AutoSyncStartup),
        "AutoSyncOnline=" + yes(s.AutoSyncOnline),
        "UTCoffset=" + QString::number(s.UTCoffset),
        "useRegistryTimeZoneInfo=" + yes(s.useRegistryTimeZoneInfo),
        "AutoONline=" + yes(w.isChecked(Control::AutoONline)),
        "AutoOFFline=" + yes(w.isChecked(Control::AutoOFFline)),
        "AutoTray=" + yes(w.isChecked(Control::AutoTray)),
        "MailCheckStartup=" + yes(w.isChecked(Control::MailCheckStartup)),
        "LogonTimeout=" + w.text(Control::LogonTimeout),
        "LogoffTimeout=" + w.text(Control::LogoffTimeout),
        "MailCheckInterval=" + w.text(Control::MailCheckInterval),
        "ButtonSynchronizeTime visible=" + yes(w.isVisible(Control::ButtonSynchronizeTime)),
        "LastCorrection visible=" + yes(w.isVisible(Control::LastCorrection)),
        "mnuSyncTime enabled=" + yes(w.control(Control::mnuSyncTime).enabled),
    };
}

// What applies when no file can be loaded. This differs from a file that merely lacks the keys:
// there flags read as false, numbers as 0 and the text boxes as empty, as onlyHeader() shows.
const QStringList NoFileDefaults = {
    "LOGReset=true", "LOGLink=false", "LOGMail=false", "LOGTime=false",
    "AutoDisconnect=false", "StartupState=0", "DialOnDemand=false", "NTPactive=false",
    "NTPServer=time.nist.gov", "AutoSyncStartup=true", "AutoSyncOnline=true",
    "UTCoffset=420", "useRegistryTimeZoneInfo=true", "AutoONline=false",
    "AutoOFFline=false", "AutoTray=false", "MailCheckStartup=false", "LogonTimeout=60",
    "LogoffTimeout=45", "MailCheckInterval=5", "ButtonSynchronizeTime visible=false",
    "LastCorrection visible=false", "mnuSyncTime enabled=false",
};

// A file that sets every global to something other than its no-file
// default, followed by the given lines.
QByteArray nonDefaultGlobals(const QByteArray &more = {})
{
    // The lines stand in the order in which a save writes them, and dnsNamesRoundTrip() compares a
    // saved file with this text byte for byte, so they must not be rearranged. The slots and the
    // keys added later are absent; a caller appends those through the argument.
    return "[Kestrix]\r\nLOGReset=False;\r\nLOGConnection=True;\r\nLOGMail=True;\r\n"
           "LOGTime=True;\r\nAutoDisconnect=True;\r\nStartupState=2;\r\nDialOnDemand=True;\r\n"
           "NTPactive=True;\r\nNTPServer=clock.example;\r\nAutoSyncStartup=False;\r\n"
           "AutoSyncOnline=False;\r\nUTCoffset=-60;\r\nuseRegistryTimeZoneInfo=False;\r\n"
           "AutoONline=True;\r\nAutoOFFline=True;\r\nAutoTray=True;\r\nMailCheckStartup=True;\r\n"
           "LogonTimeout=30;\r\nLogoffTimeout=20;\r\nMailCheckInterval=9;\r\n"
           + more;
}

QStringList describe(const LinkProfile &l)
{
    // Holds the 15 values that make up a link's block in the file. KeyFile, CAFile and LastStatus
    // are left out, so a test that cares about those has to check them itself.
    return {
        "Active=" + yes(l.Active), "RemoteHost=" + l.RemoteHost, "Login=" + l.Login,
        "Password=" + l.Password, "Template=" + l.Template, "LocalFile=" + l.LocalFile,
        "RemoteFile=" + l.RemoteFile, "IPDummy=" + l.IPDummy,
        "DateTimeDummy=" + l.DateTimeDummy, "HTTPDummy=" + l.HTTPDummy,
        "FTPDummy=" + l.FTPDummy, "AutoHTTP=" + yes(l.AutoHTTP), "AutoFTP=" + yes(l.AutoFTP),
        "RetryImmediate=" + yes(l.RetryImmediate),
        "RetryCount=" + QString::number(l.RetryCount),
    };
}

QStringList describe(const MailboxProfile &m)
{
    // The six values of a mailbox's block; POPCAFile is not among them.
    return {
        "POPActive=" + yes(m.POPActive), "POPServer=" + m.POPServer,
        "POPLogin=" + m.POPLogin, "POPPassword=" + m.POPPassword,
        "POPNotify=" + yes(m.POPNotify), "POPNotifySound=" + m.POPNotifySound,
    };
}

int fileMode(const QString &path)
{
    // Follows a symbolic link to the file behind it. The mask keeps the permission bits with the
    // set-id and sticky bits and drops the file type; -1 means that the file could not be
    // examined.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Lets a test make writes beyond a size fail, as on a full disk; the old
// limit comes back when it goes out of scope.
class FileSizeLimit
{
public:
    // Lowers the soft limit alone. The hard limit stays, so the process may raise the soft one
    // again later. The limit holds for the whole process, so an object of this class should live
    // only around the write that is to fail.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // By default this signal ends the process when a write passes the limit. Ignored, the
        // write returns an error instead, which is what the code under test has to cope with.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_ok = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    // Puts the limit back before the signal handler, so no moment exists in which the low limit
    // meets the default action.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    // A copy would restore the old limit a second time when it is destroyed, possibly while
    // another object still needs the low one.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool ok() const { return m_ok; }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = SIG_DFL;
    bool m_ok = false;
};

QStringList entries(const QString &directory)
{
    // Hidden files are included so that a forgotten temporary file shows up. FIFOs and other
    // special files are not listed without QDir::System, which the test for refused files adds for
    // itself.
    return QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                     QDir::Name);
}

} // namespace

// One slot per rule of the file format. Each test works in a QTemporaryDir of its own, which is
// deleted when the test ends, so the tests share no files and may run in any order or alone. A
// slot ending in _data supplies the rows for its namesake.
class TestConfigFile : public QObject
{
    Q_OBJECT
private slots:
    void logSizeLimit_data();
    void logSizeLimit();
    void dnsNamesRoundTrip();
    void keyFile_data();
    void keyFile();
    void caFiles_data();
    void caFiles();
    void onlyHeader();
    void missingFileAtStart();
    void laterKeysRead_data();
    void laterKeysRead();
    void laterKeysRoundTrip();
    void laterKeysWrittenOnceNeeded();
    void allGlobalsRead();
    void numbers_data();
    void numbers();
    void keysIgnoreCaseValuesDoNot();
    void lookupKey_data();
    void lookupKey();
    void anyOrderNoHeaderFirstOccurrence();
    void iconsFollowActiveFlags();
    void emptyTextsGiveDefaults();
    void slotFailureIsolated();
    void hexEncode_data();
    void hexEncode();
    void hexDecode_data();
    void hexDecode();
    void scrambleRoundTrip_data();
    void scrambleRoundTrip();
    void passwordsInTheFile();
    void scramblingKeySetting();
    void skipRules_data();
    void skipRules();
    void saveThenReadSameRecords();
    void eightBitTextKeepsItsBytes();
    void saveExceptions();
    void defaultFileBytes();
    void slotLinesBytes();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void ownerOnlyFileMode();
    void refusedFileNeitherReadNorReplaced_data();
    void refusedFileNeitherReadNorReplaced();
    void fileAtTheBoundIsRead();
    void saveThroughALinkKeepsIt();
    void leftoversOfEarlierSavesRemoved();
    void leftoversOfEarlierPageSavesRemoved();
    void failedLoadReadsSlotsFromHolder_data();
    void failedLoadReadsSlotsFromHolder();
};

void TestConfigFile::onlyHeader()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    // Settle the controls away from what the file must give.
    f.window.setChecked(Control::AutoTray, true);
    // Pictures, visibility and a link text are set to values the load must change; a load that
    // skipped an absent key would leave them standing.
    f.window.setPicture(linkBox(3), Picture::IconOFF);
    f.window.setPicture(mailBox(2), Picture::MailON);
    f.window.setVisible(mailBoxCount(2), true);
    f.links[3].RemoteHost = QStringLiteral("old");
    // No line break and no "=" anywhere: a file that exists but gives no values.
    f.write("[Kestrix]");
    f.read();

    // Every key is absent here. Only NTPServer gets a default, because an empty server name is
    // replaced; the rest reads as false, 0 or empty.
    const QStringList expected = {
        "LOGReset=false", "LOGLink=false", "LOGMail=false", "LOGTime=false",
        "AutoDisconnect=false", "StartupState=0", "DialOnDemand=false", "NTPactive=false",
        "NTPServer=time.nist.gov", "AutoSyncStartup=false", "AutoSyncOnline=false",
        "UTCoffset=0", "useRegistryTimeZoneInfo=false", "AutoONline=false",
        "AutoOFFline=false", "AutoTray=false", "MailCheckStartup=false", "LogonTimeout=",
        "LogoffTimeout=", "MailCheckInterval=", "ButtonSynchronizeTime visible=false",
        "LastCorrection visible=false", "mnuSyncTime enabled=false",
    };
    QCOMPARE(globals(f), expected);
    for (int n = 1; n <= SlotCount; ++n) {
        // All ten texts of the slot read as empty, and a slot without any text is given its
        // default record.
        QCOMPARE(describe(f.links[n]), describe(LinkProfile()));
        QCOMPARE(describe(f.mailboxes[n]), describe(MailboxProfile()));
        QCOMPARE(f.window.control(linkBox(n)).picture, Picture::IconDISABLED);
        QCOMPARE(f.window.control(mailBox(n)).picture, Picture::MailOFF);
        QVERIFY(!f.window.isVisible(mailBoxCount(n)));
    }
}

void TestConfigFile::missingFileAtStart()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    f.links[1].RemoteHost = QStringLiteral("left over");
    // The records are dirtied first, so the test shows that the load resets them and does not rely
    // on fresh objects.
    f.mailboxes[4].POPServer = QStringLiteral("left over");
    f.mailboxes[4].POPNotify = true;
    f.read();
    QCOMPARE(globals(f), NoFileDefaults);
    for (int n = 1; n <= SlotCount; ++n) {
        QCOMPARE(describe(f.links[n]), describe(LinkProfile()));
        QCOMPARE(f.mailboxes[n].POPServer, QStringLiteral("YourPOPserver"));
    }
    // POPNotify is read like any flag: absent, so false.
    QVERIFY(!f.mailboxes[4].POPNotify);
    // No text was ever loaded, so the holder stays empty and the slots are read from that empty
    // text. Reading must not create the file either.
    QVERIFY(f.config.holder().text().isEmpty());
    QVERIFY(!QFile::exists(f.path()));
}

void TestConfigFile::allGlobalsRead()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    f.write(nonDefaultGlobals());
    f.read();
    const QStringList expected = {
        "LOGReset=false", "LOGLink=true", "LOGMail=true", "LOGTime=true",
        "AutoDisconnect=true", "StartupState=2", "DialOnDemand=true", "NTPactive=true",
        "NTPServer=clock.example", "AutoSyncStartup=false", "AutoSyncOnline=false",
        "UTCoffset=-60", "useRegistryTimeZoneInfo=false", "AutoONline=true",
        "AutoOFFline=true", "AutoTray=true", "MailCheckStartup=true", "LogonTimeout=30",
        "LogoffTimeout=20", "MailCheckInterval=9", "ButtonSynchronizeTime visible=true",
        "LastCorrection visible=true", "mnuSyncTime enabled=true",
    };
    // Every value differs from both the no-file default and the value of an absent key in at least
    // one respect, so a key that is not looked up shows here.
    QCOMPARE(globals(f), expected);

    // An empty time server reads as the default host; text boxes take raw
    // text, blanks and all.
    f.write("NTPServer=;LogonTimeout= 12 s;");
    f.read();
    QCOMPARE(f.settings.NTPServer, QStringLiteral("time.nist.gov"));
    QCOMPARE(f.window.text(Control::LogonTimeout), QStringLiteral(" 12 s"));
}

// How far a number that does not fit reaches: not at all, to all the global settings, or to its
// own slot alone.
enum class Outcome { Value, GlobalFailure, SlotFailure };

void TestConfigFile::numbers_data()
{
    // The enum travels as an int and is turned back into an Outcome in the test.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("outcome");

    const int value = int(Outcome::Value);
    const QString retry = QStringLiteral("RetryCount2");
    const QString startup = QStringLiteral("StartupState");
    const QString offset = QStringLiteral("UTCoffset");

    // A number is read from leading blanks, an optional sign, digits and one fraction; the first
    // other character ends it. The result is rounded, a half going to the even neighbour, and must
    // then fit 32 bits. RetryCount is finally limited to 0 to 99.
    QTest::newRow("retry 3.6 rounds up") << retry << "3.6" << 4 << value;
    QTest::newRow("retry 2.5 half to even") << retry << "2.5" << 2 << value;
    QTest::newRow("retry 3.5 half to even") << retry << "3.5" << 4 << value;
    QTest::newRow("retry -4 to 0") << retry << "-4" << 0 << value;
    QTest::newRow("retry 250 to 99") << retry << "250" << 99 << value;
    // Rounding comes before limiting: 99.5 becomes 100, the even neighbour, and 100 is cut to 99.
    QTest::newRow("retry 99.5 rounds to 100, then 99") << retry << "99.5" << 99 << value;
    QTest::newRow("retry abc") << retry << "abc" << 0 << value;
    QTest::newRow("retry empty") << retry << "" << 0 << value;
    QTest::newRow("retry blanks then 7x") << retry << "  7x" << 7 << value;
    QTest::newRow("retry plus sign") << retry << "+8" << 8 << value;
    QTest::newRow("retry fraction only") << retry << ".6" << 1 << value;
    QTest::newRow("retry digits then dot") << retry << "12." << 12 << value;
    QTest::newRow("retry sign alone") << retry << "-" << 0 << value;
    QTest::newRow("retry exponent ends the number") << retry << "1e3" << 1 << value;
    QTest::newRow("retry radix prefix reads as 0") << retry << "&H10" << 0 << value;
    QTest::newRow("retry blank between digits ends it") << retry << "1 2" << 1 << value;
    // The largest value that still fits is merely cut to 99. One more, in the next row, is a
    // failure and not a large number.
    QTest::newRow("retry 32-bit max, clamped") << retry << "2147483647" << 99 << value;
    QTest::newRow("retry beyond 32 bits")
        << retry << "2147483648" << 0 << int(Outcome::SlotFailure);
    QTest::newRow("retry far beyond 32 bits")
        << retry << "-99999999999999999999" << 0 << int(Outcome::SlotFailure);

    QTest::newRow("startup 2.5") << startup << "2.5" << 2 << value;
    QTest::newRow("startup 1.5") << startup << "1.5" << 2 << value;
    QTest::newRow("startup -4 kept") << startup << "-4" << -4 << value;
    QTest::newRow("startup  7x") << startup << "  7x" << 7 << value;
    QTest::newRow("startup 16-bit max") << startup << "32767" << 32767 << value;
    // Rounding also comes before the range check: -32768.5 goes to the even -32768, which fits 16
    // bits, while 32767.5 goes to 32768 below and does not.
    QTest::newRow("startup -32768.5 to even") << startup << "-32768.5" << -32768 << value;
    QTest::newRow("startup 40000") << startup << "40000" << 0 << int(Outcome::GlobalFailure);
    QTest::newRow("startup 32767.5 rounds out")
        << startup << "32767.5" << 0 << int(Outcome::GlobalFailure);
    // Far beyond what a double can hold, so this must end as a failed conversion and not as some
    // wrapped number.
    QTest::newRow("startup 400 digits")
        << startup << QString(400, QLatin1Char('9')) << 0 << int(Outcome::GlobalFailure);

    QTest::newRow("offset -300") << offset << "-300" << -300 << value;
    // Written as a subtraction because 2147483648 does not fit an int and the minus sign is
    // applied only afterwards.
    QTest::newRow("offset 32-bit min") << offset << "-2147483648" << int(-2147483647 - 1) << value;
    QTest::newRow("offset beyond 32 bits")
        << offset << "2147483648" << 0 << int(Outcome::GlobalFailure);
}

void TestConfigFile::numbers()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(int, expected);
    QFETCH(int, outcome);

    QTemporaryDir dir;
    Fixture f(dir.path());
    // Every global is away from its no-file default, and the number under
    // test stands first so that a failure must undo the ones read before it.
    const QByteArray number = (key + '=' + value + ';').toUtf8();
    f.write(number + "\r\n"
            + nonDefaultGlobals("Active2=True;\r\nRemoteHost2=ftp.two;\r\nAutoFTP2=True;\r\n"
                                "RemoteHost1=ftp.one;\r\nRemoteHost3=ftp.three;\r\n"));
    f.read();

    switch (Outcome(outcome)) {
    case Outcome::Value:
        if (key == QLatin1String("RetryCount2"))
            QCOMPARE(int(f.links[2].RetryCount), expected);
        else if (key == QLatin1String("StartupState"))
            QCOMPARE(int(f.settings.StartupState), expected);
        else
            QCOMPARE(int(f.settings.UTCoffset), expected);
        // RemoteHost2 confirms that the slot was read normally and did not fall back to its
        // defaults.
        QCOMPARE(f.links[2].RemoteHost, QStringLiteral("ftp.two"));
        break;
    case Outcome::GlobalFailure:
        // One bad global discards all globals, including those that were valid, and puts the
        // no-file defaults in their place.
        QCOMPARE(globals(f), NoFileDefaults);
        // The slots are read all the same.
        QCOMPARE(f.links[1].RemoteHost, QStringLiteral("ftp.one"));
        QCOMPARE(f.links[2].RemoteHost, QStringLiteral("ftp.two"));
        break;
    case Outcome::SlotFailure:
        // The whole slot falls back, so RemoteHost2 and AutoFTP2 are lost with the bad count. Its
        // neighbours 1 and 3 and the globals keep what the file gave them.
        QCOMPARE(describe(f.links[2]), describe(LinkProfile()));
        // The icon stays as the Active flag set it.
        QCOMPARE(f.window.control(linkBox(2)).picture, Picture::IconOFF);
        QCOMPARE(f.links[1].RemoteHost, QStringLiteral("ftp.one"));
        QCOMPARE(f.links[3].RemoteHost, QStringLiteral("ftp.three"));
        QCOMPARE(f.settings.StartupState, qint16(2));
        break;
    }
}

void TestConfigFile::keysIgnoreCaseValuesDoNot()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    // The key is in small letters and still found; its value has the exact form "True".
    f.write("[Kestrix]\r\nntpactive=True;\r\n");
    f.read();
    QVERIFY(f.settings.NTPactive);
    QVERIFY(f.window.isVisible(Control::ButtonSynchronizeTime));
    QVERIFY(f.window.isVisible(Control::LastCorrection));
    QVERIFY(f.window.control(Control::mnuSyncTime).enabled);

    // Only the exact text "True" sets a flag. "true", "TRUE" and " True" with a leading blank all
    // read as false, and the clock controls that were on from the first load go off again.
    f.write("[Kestrix]\r\nntpactive=true;\r\nlogreset=TRUE;\r\nAutoTray= True;\r\n");
    f.read();
    QVERIFY(!f.settings.NTPactive);
    QVERIFY(!f.settings.LOGReset);
    QVERIFY(!f.window.isChecked(Control::AutoTray));
    QVERIFY(!f.window.isVisible(Control::ButtonSynchronizeTime));
    QVERIFY(!f.window.isVisible(Control::LastCorrection));
    QVERIFY(!f.window.control(Control::mnuSyncTime).enabled);
}

void TestConfigFile::lookupKey_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // The search takes the key as a whole word in any letter case, then goes to the next "=" and
    // returns everything up to the next ";". Letters, digits and the underscore count as part of a
    // word, so the Login1 inside POPLogin1 is passed over.
    QTest::newRow("Login1 not inside POPLogin1") << QByteArray("POPLogin1=pop;\r\nLogin1=ftp;\r\n")
                                                 << "Login1" << "ftp";
    QTest::newRow("only inside a longer word") << QByteArray("POPLogin1=pop;\r\n") << "Login1" << "";
    QTest::newRow("Active1 not inside POPActive1")
        << QByteArray("POPActive1=True;\r\nActive1=False;\r\n") << "Active1" << "False";
    QTest::newRow("Login1 not inside Login10")
        << QByteArray("Login10=ten;Login1=one;") << "Login1" << "one";
    // Both neighbours are examined: the underscore before the first candidate and the one after
    // the second each rule it out, leaving the third.
    QTest::newRow("underscore is a word character")
        << QByteArray("_Login1=a;Login1_=b;Login1=c;") << "Login1" << "c";
    QTest::newRow("digit before") << QByteArray("2Login1=a;") << "Login1" << "";
    // The two bytes are one letter in UTF-8, so the word test has to work on decoded characters,
    // not on ASCII alone.
    QTest::newRow("non-ASCII letter before") << QByteArray("\xc3\xa9Login1=a;") << "Login1" << "";
    QTest::newRow("punctuation around") << QByteArray("[Login1]=a;") << "Login1" << "a";
    QTest::newRow("any case") << QByteArray("NTPSERVER=Host.Example;") << "ntpserver" << "Host.Example";
    QTest::newRow("first occurrence") << QByteArray("X=1;\r\nX=2;\r\n") << "X" << "1";
    // Without a closing ";" the value runs to the end of the text. Y is the key asked for; X in
    // the same text would swallow the Y line, as the next row shows.
    QTest::newRow("no ';' runs to the end") << QByteArray("A=1;\r\nX=abc\r\nY=2") << "Y" << "2";
    QTest::newRow("line breaks inside the value")
        << QByteArray("X=abc\r\nY=2;") << "X" << "abc\r\nY=2";
    QTest::newRow("empty value") << QByteArray("X=;Y=1;") << "X" << "";
    QTest::newRow("absent key") << QByteArray("X=1;") << "Y" << "";
    QTest::newRow("no '=' after the key") << QByteArray("A=1;\r\n[Kestrix]") << "Kestrix" << "";
    // The "=" need not stand on the key's own line: X has none, so the one after Y is used and X
    // gets Y's value.
    QTest::newRow("'=' of a later line") << QByteArray("X;\r\nY=v;") << "X" << "v";
    QTest::newRow("blank before '='") << QByteArray("X =v;") << "X" << "v";
    // Login1 is first met as the value of Template1. The next "=" after it belongs to LocalFile1,
    // so the answer is "page" and not "me".
    QTest::newRow("key inside an earlier value")
        << QByteArray("Template1=Login1;\r\nLocalFile1=page;\r\nLogin1=me;\r\n") << "Login1"
        << "page";
    QTest::newRow("value keeps its bytes")
        << QByteArray("X=  caf\xc3\xa9 = ok ;") << "X" << QString::fromUtf8("  caf\xc3\xa9 = ok ");
}

void TestConfigFile::lookupKey()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    Fixture f(dir.path());
    f.write(text);
    f.read();
    // LookupKey() searches the text that the read has just loaded into the holder, so the read has
    // to come first.
    QCOMPARE(f.config.LookupKey(key), expected);
}

void TestConfigFile::anyOrderNoHeaderFirstOccurrence()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    // A mailbox key, link key and globals in mixed order and without a heading. The repeated keys
    // have different values, so the result shows which one was taken: -120 and True, the first of
    // each.
    f.write("MailCheckInterval=7;\r\nRemoteHost4=ftp.four;\r\nUTCoffset=-120;\r\n"
            "UTCoffset=999;\r\nLOGMail=True;\r\nPOPServer1=pop.one;\r\nLOGMail=False;\r\n");
    f.read();
    QCOMPARE(f.window.text(Control::MailCheckInterval), QStringLiteral("7"));
    QCOMPARE(f.settings.UTCoffset, -120);
    QVERIFY(f.settings.LOGMail);
    QCOMPARE(f.links[4].RemoteHost, QStringLiteral("ftp.four"));
    QCOMPARE(f.mailboxes[1].POPServer, QStringLiteral("pop.one"));
}

void TestConfigFile::iconsFollowActiveFlags()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    // Active3 is written in small letters and therefore reads as false, which gives link 3 the
    // same picture as link 2.
    f.write("Active1=True;RemoteHost1=a;Active2=False;RemoteHost2=b;Active3=true;RemoteHost3=c;"
            "POPActive2=True;POPServer2=p;POPActive3=False;POPServer3=q;");
    f.read();
    QCOMPARE(f.window.control(linkBox(1)).picture, Picture::IconOFF);
    QCOMPARE(f.window.control(linkBox(2)).picture, Picture::IconDISABLED);
    QCOMPARE(f.window.control(linkBox(3)).picture, Picture::IconDISABLED);
    QVERIFY(f.links[1].Active);
    QVERIFY(!f.links[3].Active);
    QCOMPARE(f.window.control(mailBox(2)).picture, Picture::MailON);
    QVERIFY(f.window.isVisible(mailBoxCount(2)));
    QCOMPARE(f.window.control(mailBox(3)).picture, Picture::MailOFF);
    QVERIFY(!f.window.isVisible(mailBoxCount(3)));

    // A later read turns them back.
    f.write("Active2=True;RemoteHost2=b;POPActive3=True;POPServer3=q;");
    f.read();
    QCOMPARE(f.window.control(linkBox(1)).picture, Picture::IconDISABLED);
    QCOMPARE(f.window.control(linkBox(2)).picture, Picture::IconOFF);
    QCOMPARE(f.window.control(mailBox(2)).picture, Picture::MailOFF);
    QVERIFY(!f.window.isVisible(mailBoxCount(2)));
    QCOMPARE(f.window.control(mailBox(3)).picture, Picture::MailON);
    QVERIFY(f.window.isVisible(mailBoxCount(3)));
}

void TestConfigFile::emptyTextsGiveDefaults()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    // Flags alone, no texts: the slot gets its defaults, icons as read.
    f.write("Active1=True;AutoHTTP1=True;RetryCount1=5;"
            "POPActive2=True;POPNotify2=True;"
            "POPActive3=True;POPServer3=pop.three;POPNotify3=True;");
    f.read();
    QCOMPARE(describe(f.links[1]), describe(LinkProfile()));
    QCOMPARE(f.window.control(linkBox(1)).picture, Picture::IconOFF);

    // A mailbox without texts gets its defaults too, but POPNotify is not among the fields reset.
    // POPActive is, although the picture and the count still show the value read.
    MailboxProfile expected;
    expected.POPNotify = true; // kept as read
    QCOMPARE(describe(f.mailboxes[2]), describe(expected));
    QCOMPARE(f.window.control(mailBox(2)).picture, Picture::MailON);
    QVERIFY(f.window.isVisible(mailBoxCount(2)));

    // One text present: the others stay empty, nothing is defaulted.
    QVERIFY(f.mailboxes[3].POPActive);
    QCOMPARE(f.mailboxes[3].POPServer, QStringLiteral("pop.three"));
    QCOMPARE(f.mailboxes[3].POPLogin, QString());
    QCOMPARE(f.mailboxes[3].POPNotifySound, QString());
}

void TestConfigFile::slotFailureIsolated()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    // A run-time value that is not in the file, planted to see whether the fallback of slot 3
    // touches it.
    f.links[3].LastStatus = 14;
    f.write("RemoteHost1=one;RemoteHost2=two;Active2=True;RetryCount2=1e99x;"
            "RetryCount3=99999999999;RemoteHost3=three;Login3=me;RemoteHost4=four;");
    f.read();
    QCOMPARE(f.links[1].RemoteHost, QStringLiteral("one"));
    // "1e99x" reads as 1: no exponent.
    QCOMPARE(f.links[2].RetryCount, qint16(1));
    // 99999999999 does not fit 32 bits, so slot 3 falls back to its defaults and loses the host
    // and the login that were read before it. Slots 1, 2 and 4 are unaffected.
    QCOMPARE(describe(f.links[3]), describe(LinkProfile()));
    QCOMPARE(f.links[4].RemoteHost, QStringLiteral("four"));
    // Defaults leave the run-time status alone.
    QCOMPARE(f.links[3].LastStatus, qint16(14));
}

void TestConfigFile::hexEncode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("A") << QByteArray("A") << "41";
    QTest::newRow("line feed") << QByteArray("\n") << "0A";
    // The length is given explicitly, since a zero byte would otherwise end the text and leave
    // nothing to encode.
    QTest::newRow("code 0") << QByteArray(1, '\0') << "00";
    QTest::newRow("high bytes") << QByteArray("\xab\xff\x10") << "ABFF10";
}

void TestConfigFile::hexEncode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(ConfigFile::HexEncode(bytes), expected);
    // Each row is also decoded again, so the encoder's two digits per byte and the decoder's pairs
    // are held to the same form.
    QCOMPARE(ConfigFile::HexDecode(expected), bytes);
}

void TestConfigFile::hexDecode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("pairs") << "4142" << QByteArray("AB");
    QTest::newRow("lower case") << "6a0a" << QByteArray("j\n");
    // The text is taken in groups of two. A single character left at the end forms a group of its
    // own, so the final "4" gives 0x04 and not 0x40.
    QTest::newRow("single last character") << "414" << QByteArray("A\x04");
    QTest::newRow("one character") << "F" << QByteArray("\x0f");
    // A group counts as far as its leading digits go: "4G" gives 4, and "G4" in the next row gives
    // 0. A bad group still yields one byte and does not stop the decoding.
    QTest::newRow("valid leading part") << "4G" << QByteArray("\x04");
    QTest::newRow("no valid part") << "G4" << QByteArray(1, '\0');
    // The explicit length of 3 is needed because the expected bytes contain a zero.
    QTest::newRow("bad group in the middle") << "41zz42" << QByteArray("A\0B", 3);
    // An Arabic digit followed by "1": two characters, hence one group. Only ASCII digits count,
    // so it reads as 0. The literal is split because "\xa11" would be taken as a single escape.
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("\xd9\xa1" "1") << QByteArray(1, '\0');
}

void TestConfigFile::hexDecode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(ConfigFile::HexDecode(text), expected);
}

void TestConfigFile::scrambleRoundTrip_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key");
    const QByteArray key = ConfigFile::DefaultScramblingKey;
    QByteArray all;
    for (int c = 0; c < 256; ++c)
        all.append(char(c));
    QTest::newRow("empty") << QByteArray() << key;
    QTest::newRow("one character") << QByteArray("x") << key;
    QTest::newRow("non-ASCII") << QString::fromUtf8("p\xc3\xa4ss\xe2\x82\xac").toUtf8() << key;
    // A text equal to the start of the key turns into zero bytes, which must survive the hex form
    // instead of ending the text.
    QTest::newRow("scrambles to code 0") << key.left(3) << key;
    // All 256 byte values in one text of 256 bytes, longer than the 42-byte key, so the key is
    // started over several times.
    QTest::newRow("longer than the key") << all << key;
    QTest::newRow("one-byte key") << QByteArray("secret") << QByteArray("k");
}

void TestConfigFile::scrambleRoundTrip()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, key);
    const QByteArray scrambled = ConfigFile::ScrambleText(text, key);
    QCOMPARE(scrambled.size(), text.size());
    // The scrambling is an exclusive-or with the key, so applying it twice gives the text back.
    // One function therefore serves both for saving and for reading, and the length never changes.
    QCOMPARE(ConfigFile::ScrambleText(scrambled, key), text);
    QCOMPARE(ConfigFile::HexDecode(ConfigFile::HexEncode(scrambled)), scrambled);
    // Position i uses key byte i modulo the key's length. With the one-byte key that is the same
    // byte throughout.
    for (qsizetype i = 0; i < text.size(); ++i)
        QCOMPARE(quint8(scrambled.at(i)), quint8(text.at(i) ^ key.at(i % key.size())));
    // The right side is a QByteArray, so the characters of the tag are compared and not two
    // pointers.
    if (QTest::currentDataTag() == QByteArray("scrambles to code 0"))
        QCOMPARE(scrambled, QByteArray(3, '\0'));
}

void TestConfigFile::passwordsInTheFile()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    // Without a file this fills in the no-file defaults. The changed hosts below are what makes
    // the slots worth writing.
    f.read();
    f.links[1].RemoteHost = QStringLiteral("one");
    f.links[1].Password = QString();
    f.links[2].RemoteHost = QStringLiteral("two");
    f.links[2].Password = QStringLiteral("a");
    f.links[3].RemoteHost = QStringLiteral("three");
    // Contains the two characters with a meaning in the file. In the hex form only 0 to 9 and A to
    // F appear, so the ";" cannot cut the value short.
    f.links[3].Password = QString::fromUtf8("p\xc3\xa4ss w\xc3\xb6rd;=");
    f.links[4].RemoteHost = QStringLiteral("four");
    f.links[4].Password = QStringLiteral("01x"); // "01" scrambles to code 0
    f.mailboxes[1].POPServer = QStringLiteral("pop");
    f.mailboxes[1].POPPassword = QStringLiteral("secret");
    QVERIFY(f.config.SaveConfiguration());

    const QByteArray file = f.bytes();
    // An empty password is written as an empty value, not left out.
    QVERIFY(file.contains("\r\nPassword1=;\r\n"));
    // 'a' ^ '0' = 0x51: one character, two digits.
    QVERIFY(file.contains("\r\nPassword2=51;\r\n"));
    QVERIFY(file.contains("\r\nPassword4=00004A;\r\n"));
    // 's'^'0' 'e'^'1' 'c'^'2' 'r'^'3' 'e'^'4' 't'^'5'
    QVERIFY(file.contains("\r\nPOPPassword1=435451415141;\r\n"));
    QVERIFY(!file.contains("secret"));

    Fixture g(dir.path());
    g.read();
    for (int n = 1; n <= 4; ++n)
        QCOMPARE(g.links[n].Password, f.links[n].Password);
    QCOMPARE(g.mailboxes[1].POPPassword, QStringLiteral("secret"));

    // Another key does not give the passwords back.
    Fixture other(dir.path(), QByteArrayLiteral("another key"));
    other.read();
    QVERIFY(other.mailboxes[1].POPPassword != QStringLiteral("secret"));
    // An empty password has nothing to scramble, so it comes back empty under any key. That makes
    // it the one password another key does not garble.
    QCOMPARE(other.links[1].Password, QString());
}

void TestConfigFile::scramblingKeySetting()
{
    const QByteArray key = ConfigFile::DefaultScramblingKey;
    QCOMPARE(key.size(), 42);
    // Letters and digits of plain ASCII alone, so the default key has the same bytes in any of the
    // common text encodings.
    for (char c : key)
        QVERIFY2(QChar::fromLatin1(c).isLetterOrNumber() && uchar(c) < 128, key.constData());

    const QByteArray saved = qgetenv("KESTRIX_SCRAMBLE_KEY");
    // Needed beside the saved value, because qgetenv() gives an empty result both for an unset
    // variable and for one set to nothing.
    const bool wasSet = qEnvironmentVariableIsSet("KESTRIX_SCRAMBLE_KEY");
    qunsetenv("KESTRIX_SCRAMBLE_KEY");
    QCOMPARE(ConfigFile::scramblingKey(), key);
    qputenv("KESTRIX_SCRAMBLE_KEY", QByteArray());
    // A variable that is set but empty counts as not set.
    QCOMPARE(ConfigFile::scramblingKey(), key);
    qputenv("KESTRIX_SCRAMBLE_KEY", "site key");
    QCOMPARE(ConfigFile::scramblingKey(), QByteArray("site key"));

    // The constructor's default key is the setting's.
    QTemporaryDir dir;
    {
        TrackerSettings settings;
        SlotTable<LinkProfile> links;
        SlotTable<MailboxProfile> mailboxes;
        MainWindowModel window;
        TrackerState state;
        state.ConfigDirectory = dir.path();
        // No key is passed, so the constructor's default argument applies. The variable still
        // holds "site key" at this point, and the expected digits further down are worked out with
        // its first letter.
        ConfigFile config(settings, links, mailboxes, window, state);
        mailboxes[1].POPServer = QStringLiteral("pop");
        mailboxes[1].POPPassword = QStringLiteral("A");
        QVERIFY(config.SaveConfiguration());
    }
    if (wasSet)
        qputenv("KESTRIX_SCRAMBLE_KEY", saved);
    else
        qunsetenv("KESTRIX_SCRAMBLE_KEY");
    // 'A' ^ 's' = 0x32
    Fixture f(dir.path());
    // Only bytes() is used on this fixture, so its own test key plays no part.
    QVERIFY(f.bytes().contains("POPPassword1=32;"));
}

// The DNS names stand after every other line, only where a name is set;
// their password is scrambled as the links' are, and a file without them
// saves as it was.
void TestConfigFile::dnsNamesRoundTrip()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    SlotTable<DnsNameProfile> names;
    // The table is handed over separately and not through the constructor. It has to be attached
    // before the first read, as that read fills it.
    f.config.setDnsNames(names);
    const QByteArray withoutNames = nonDefaultGlobals("LogSizeLimit=100;\r\n");
    f.write(withoutNames);
    f.read();
    QVERIFY(!names[1].isSet());
    QVERIFY(f.config.SaveConfiguration());
    // Equality of the whole file shows two things: no DNS line appears while no name is set, and
    // the globals are written in exactly the order that nonDefaultGlobals() uses.
    QCOMPARE(f.bytes(), withoutNames);

    // Slot 2 is used and slot 1 left empty, so the written lines must carry the number of the slot
    // and not a running count.
    names[2].Protocol = QStringLiteral("rfc2136");
    names[2].Server = QStringLiteral("198.51.100.53:5353");
    names[2].Name = QStringLiteral("home.dyn.test");
    names[2].Zone = QStringLiteral("dyn.test");
    names[2].KeyName = QStringLiteral("kx");
    names[2].Password = QStringLiteral("6YF6976Y");
    names[2].TTL = 60;
    names[2].Families = QStringLiteral("A");
    QVERIFY(f.config.SaveConfiguration());
    const QByteArray saved = f.bytes();
    // 6 ^ s, Y ^ e, F ^ c, ... with the test key
    QVERIFY2(saved.startsWith(withoutNames + "DNSProtocol2=rfc2136;\r\nDNSServer2=198.51.100.53:5353;\r\n"
                                             "DNSName2=home.dyn.test;\r\nDNSFamilies2=A;\r\nDNSLogin2=;\r\n"
                                             "DNSPassword2="),
             saved.constData());
    QVERIFY(saved.endsWith(";\r\nDNSZone2=dyn.test;\r\nDNSKeyName2=kx;\r\nDNSKeyAlgorithm2=hmac-sha256;\r\n"
                           "DNSTTL2=60;\r\nDNSMyIP2=combined;\r\n"));
    QVERIFY(!saved.contains("6YF6976Y"));

    SlotTable<DnsNameProfile> again;
    Fixture g(dir.path());
    g.config.setDnsNames(again);
    g.read();
    QCOMPARE(again[2].Name, names[2].Name);
    QCOMPARE(again[2].Password, names[2].Password);
    QCOMPARE(again[2].TTL, 60);
    QCOMPARE(again[2].Families, QStringLiteral("A"));
    QVERIFY(!again[1].isSet());
    QVERIFY(g.config.SaveConfiguration());
    // The second object saves what it has just read; identical bytes mean that reading neither
    // lost nor altered a field, including those left at their defaults.
    QCOMPARE(g.bytes(), saved);

    // A name alone reads with the other fields' defaults.
    g.write(withoutNames + "DNSName1=solo.example;\r\n");
    g.read();
    QCOMPARE(again[1].Name, QStringLiteral("solo.example"));
    QCOMPARE(again[1].TTL, 300);
    QCOMPARE(again[1].Protocol, QStringLiteral("dyndns2"));
    QCOMPARE(again[1].Families, QStringLiteral("A,AAAA"));
    QCOMPARE(again[1].MyIP, QStringLiteral("combined"));
    QCOMPARE(again[1].KeyAlgorithm, QStringLiteral("hmac-sha256"));
}

void TestConfigFile::skipRules_data()
{
    // Each name is a keyword which the test matches to a change of slot 3; the first word decides
    // whether the link or the mailbox is meant.
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("written");

    // A slot is judged by its texts, the password included. It is left out when all of them are at
    // their defaults or all are empty; flags and the retry count alone never cause it to be
    // written.
    QTest::newRow("active link with default texts") << "link defaults active" << false;
    QTest::newRow("link with default texts and flags") << "link defaults flags" << false;
    QTest::newRow("active link with empty texts") << "link empty" << false;
    QTest::newRow("link with one text changed") << "link one text" << true;
    QTest::newRow("link with a password only") << "link password" << true;
    QTest::newRow("link with all texts empty but one") << "link empty but one" << true;
    QTest::newRow("mailbox with only POPActive, empty texts") << "mail empty active" << false;
    QTest::newRow("mailbox defaults, notify on") << "mail defaults notify" << false;
    QTest::newRow("mailbox with one text changed") << "mail one text" << true;
    QTest::newRow("mailbox with a password only") << "mail password" << true;
}

void TestConfigFile::skipRules()
{
    QFETCH(QString, what);
    QFETCH(bool, written);

    QTemporaryDir dir;
    Fixture f(dir.path());
    // No file exists yet, so both slots start at their default records and the changes below are
    // the only difference.
    f.read();
    LinkProfile &link = f.links[3];
    MailboxProfile &mailbox = f.mailboxes[3];
    const bool isLink = what.startsWith(QLatin1String("link"));
    // Empties all ten texts of the link, the four placeholder texts among them. One left at its
    // default would make the slot neither all default nor all empty, and it would be written.
    auto clearLink = [&] {
        for (QString *text : {&link.RemoteHost, &link.Login, &link.Password, &link.Template,
                              &link.LocalFile, &link.RemoteFile, &link.IPDummy,
                              &link.DateTimeDummy, &link.HTTPDummy, &link.FTPDummy})
            text->clear();
    };
    if (what == QLatin1String("link defaults active")) {
        link.Active = true;
    } else if (what == QLatin1String("link defaults flags")) {
        link.AutoHTTP = link.AutoFTP = link.RetryImmediate = true;
        link.RetryCount = 7;
    } else if (what == QLatin1String("link empty")) {
        clearLink();
        link.Active = true;
    } else if (what == QLatin1String("link one text")) {
        link.Active = true;
        link.IPDummy = QStringLiteral("<$IP>");
    } else if (what == QLatin1String("link password")) {
        link.Password = QStringLiteral("pw");
    } else if (what == QLatin1String("link empty but one")) {
        clearLink();
        link.FTPDummy = QStringLiteral("x");
    } else if (what == QLatin1String("mail empty active")) {
        mailbox.POPActive = true;
        mailbox.POPServer.clear();
        mailbox.POPLogin.clear();
        mailbox.POPNotifySound.clear();
    } else if (what == QLatin1String("mail defaults notify")) {
        mailbox.POPNotify = true;
        mailbox.POPActive = true;
    } else if (what == QLatin1String("mail one text")) {
        mailbox.POPActive = true;
        mailbox.POPLogin = QStringLiteral("me");
    } else if (what == QLatin1String("mail password")) {
        mailbox.POPPassword = QStringLiteral("pw");
    }
    QVERIFY(f.config.SaveConfiguration());

    const QString file = QString::fromUtf8(f.bytes());
    const QStringList lines = file.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // One heading, 20 globals, and then the slot's block: 15 lines for a link or 6 for a mailbox.
    // The slot not under test must add nothing.
    QCOMPARE(lines.size(), 1 + 20 + (written ? (isLink ? 15 : 6) : 0));
    // "POPActive3=" contains "Active3=", so the short form is searched for in the link rows alone,
    // where the mailbox is at its defaults and not written.
    QCOMPARE(file.contains(isLink ? QLatin1String("Active3=") : QLatin1String("POPActive3=")), written);

    const LinkProfile savedLink = link;
    const MailboxProfile savedMailbox = mailbox;
    Fixture g(dir.path());
    g.read();
    if (written) {
        QCOMPARE(describe(g.links[3]), describe(savedLink));
        QCOMPARE(describe(g.mailboxes[3]), describe(savedMailbox));
    } else {
        // Not written: after the next read the slot is at its defaults,
        // and so inactive.
        QCOMPARE(describe(g.links[3]), describe(LinkProfile()));
        QCOMPARE(describe(g.mailboxes[3]), describe(MailboxProfile()));
    }
}

void TestConfigFile::saveThenReadSameRecords()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    f.read();
    TrackerSettings &s = f.settings;
    s.LOGReset = false;
    s.LOGLink = s.LOGMail = s.LOGTime = s.AutoDisconnect = s.DialOnDemand = true;
    s.StartupState = 3;
    s.NTPactive = true;
    s.NTPServer = QStringLiteral("[::1]:3737");
    s.AutoSyncStartup = false;
    s.AutoSyncOnline = true;
    // The smallest 32-bit number, formed by subtraction because its positive counterpart does not
    // fit an int. It checks that the writer and the reader agree at the edge of the range.
    s.UTCoffset = -2147483647 - 1;
    s.useRegistryTimeZoneInfo = false;
    f.window.setChecked(Control::AutoONline, true);
    f.window.setChecked(Control::AutoTray, true);
    // The text boxes are saved as raw text: the leading blank, the empty box and the umlaut must
    // all come back unchanged, and no number is made of them.
    f.window.setText(Control::LogonTimeout, QStringLiteral(" 90 seconds"));
    f.window.setText(Control::LogoffTimeout, QString());
    f.window.setText(Control::MailCheckInterval, QString::fromUtf8("f\xc3\xbcnf"));

    LinkProfile &one = f.links[1];
    one.Active = true;
    one.RemoteHost = QStringLiteral("ftp.example.org");
    one.Login = QStringLiteral("user");
    // Line breaks and "=" in a password are harmless, since it is stored as hex digits. The
    // literal is split after the escape.
    one.Password = QString::fromUtf8("pa\xc3\x9f" "word\r\nwith=break");
    one.Template = QStringLiteral("/home/me/page_.htm");
    one.AutoHTTP = true;
    one.RetryImmediate = true;
    one.RetryCount = 99;
    LinkProfile &four = f.links[4];
    four.RemoteFile = QStringLiteral("index.html");
    // An empty text next to others that are set. It must come back empty and not as the default,
    // because defaults are given only to a slot with no text at all.
    four.DateTimeDummy = QString();
    four.AutoFTP = true;
    four.RetryCount = 3;
    MailboxProfile &two = f.mailboxes[2];
    two.POPActive = true;
    two.POPServer = QStringLiteral("pop3s://mail.example.org");
    two.POPPassword = QStringLiteral("x");
    two.POPNotify = true;
    MailboxProfile &five = f.mailboxes[5];
    five.POPNotifySound = QStringLiteral("/usr/share/sounds/ding.wav");
    QVERIFY(f.config.SaveConfiguration());
    // A successful save replaces the holder's text with what was written, so a later load that
    // fails falls back on the latest settings.
    QCOMPARE(f.config.holder().text(), QString::fromUtf8(f.bytes()));

    Fixture g(dir.path());
    // The first 20 entries are the stored values. The last three differ on purpose: NTPactive was
    // set in memory in the first fixture, which does not move its controls.
    g.read();
    // The clock controls follow NTPactive on reading only.
    QCOMPARE(globals(g).mid(0, 20), globals(f).mid(0, 20));
    QVERIFY(g.window.isVisible(Control::ButtonSynchronizeTime));
    QVERIFY(g.window.control(Control::mnuSyncTime).enabled);
    for (int n = 1; n <= SlotCount; ++n) {
        QCOMPARE(describe(g.links[n]), describe(f.links[n]));
        QCOMPARE(describe(g.mailboxes[n]), describe(f.mailboxes[n]));
    }
    QCOMPARE(g.window.control(linkBox(1)).picture, Picture::IconOFF);
    QCOMPARE(g.window.control(linkBox(4)).picture, Picture::IconDISABLED);
    QCOMPARE(g.window.control(mailBox(2)).picture, Picture::MailON);
    QVERIFY(g.window.isVisible(mailBoxCount(2)));

    // A second save of what was read writes the same bytes.
    const QByteArray first = f.bytes();
    QVERIFY(g.config.SaveConfiguration());
    // Reading and saving again settles at once; nothing is reordered, trimmed or given a default
    // the second time.
    QCOMPARE(g.bytes(), first);
}

void TestConfigFile::eightBitTextKeepsItsBytes()
{
    // Every byte from 0x80 to 0xFF in texts, a text box and passwords, as a
    // Latin-1 or Windows-1252 editor leaves them, beside UTF-8: read and
    // saved again, the file is the same byte for byte.
    QByteArray high;
    // Starts at 0x80, so the run contains no ";" and no "=" and can be used as a value or part of
    // one anywhere in the file.
    for (int c = 0x80; c <= 0xFF; ++c)
        high.append(char(c));
    const QByteArray password = "p\xe4ss " + high;
    const QByteArray popPassword = "\xc3\xa9t\xe9";
    auto line = [](const QByteArray &key, const QByteArray &value) { return key + '=' + value + ";\r\n"; };
    // Builds a password value as the writer does, scrambling first and hex second. The clear bytes
    // are used as they are, without turning them into text in between.
    auto hidden = [](const QByteArray &clear) {
        return ConfigFile::HexEncode(ConfigFile::ScrambleText(clear, TestKey)).toLatin1();
    };
    // The keys stand in the order of a save, with link 1 and mailbox 2 as full blocks. Any other
    // order would fail the final comparison, as a save does not keep the order of the file it
    // read.
    const QByteArray file = "[Kestrix]\r\n" + line("LOGReset", "True") + line("LOGConnection", "False")
        + line("LOGMail", "False") + line("LOGTime", "False") + line("AutoDisconnect", "False")
        + line("StartupState", "0") + line("DialOnDemand", "False") + line("NTPactive", "False")
        + line("NTPServer", "time\xe9" + high) + line("AutoSyncStartup", "True") + line("AutoSyncOnline", "True")
        + line("UTCoffset", "420") + line("useRegistryTimeZoneInfo", "True") + line("AutoONline", "False")
        + line("AutoOFFline", "False") + line("AutoTray", "False") + line("MailCheckStartup", "False")
        + line("LogonTimeout", "60") + line("LogoffTimeout", "45\xb0") + line("MailCheckInterval", "5")
        + line("Active1", "True") + line("RemoteHost1", "ftp.caf\xe9.example") + line("Login1", "j\xfcrgen")
        + line("Password1", hidden(password)) + line("Template1", "vorl\xe4ge.htm")
        + line("LocalFile1", "seite\xc3\xa4.htm") + line("RemoteFile1", high) + line("IPDummy1", "\xabIP\xbb")
        + line("DateTimeDummy1", "<$Zeit\x80>") + line("HTTPDummy1", "HTTP\xa0") + line("FTPDummy1", "\xff")
        + line("AutoHTTP1", "True") + line("AutoFTP1", "False") + line("RetryImmediate1", "False")
        + line("RetryCount1", "3") + line("POPActive2", "True") + line("POPServer2", "pop.\xe9\xe8")
        + line("POPLogin2", high) + line("POPPassword2", hidden(popPassword))
        + line("POPNotifySound2", "pi\xf1g.wav") + line("POPNotify2", "True");

    QTemporaryDir dir;
    Fixture f(dir.path());
    f.write(file);
    f.read();
    // The expected text is made with the same decoder, since plain UTF-8 decoding would replace
    // the stray bytes and lose their values.
    QCOMPARE(f.settings.NTPServer, ByteText::decode("time\xe9" + high));
    QCOMPARE(f.window.text(Control::LogoffTimeout), ByteText::decode("45\xb0"));
    QCOMPARE(f.links[1].Password, ByteText::decode(password));
    // Valid UTF-8 is still decoded as such: the two bytes C3 A4 become one letter, although other
    // values in the same file are not valid UTF-8.
    QCOMPARE(f.links[1].LocalFile, QStringLiteral("seite\u00e4.htm"));
    QCOMPARE(f.mailboxes[2].POPPassword, ByteText::decode(popPassword));
    QVERIFY(f.config.SaveConfiguration());
    QCOMPARE(f.bytes(), file);
}

void TestConfigFile::saveExceptions()
{
    // What a save cannot carry through a read: a ";" ends the value, and a
    // value naming a later key as a whole word is found before that key.
    QTemporaryDir dir;
    Fixture f(dir.path());
    f.read();
    f.links[1].RemoteHost = QStringLiteral("host;port");
    // The name stands after a blank, which makes it a whole word. Template2 is written before
    // RemoteFile2, so the search meets this one first.
    f.links[2].Template = QStringLiteral("uses RemoteFile2");
    f.links[2].LocalFile = QStringLiteral("local.htm");
    f.links[2].RemoteFile = QStringLiteral("remote.htm");
    QVERIFY(f.config.SaveConfiguration());
    Fixture g(dir.path());
    g.read();
    QCOMPARE(g.links[1].RemoteHost, QStringLiteral("host"));
    // The rest of the cut value, "port", does no harm: the keys after it are still found, and
    // Login1 comes back as it was written.
    QCOMPARE(g.links[1].Login, QStringLiteral("YourLOGINid"));
    QCOMPARE(g.links[2].Template, QStringLiteral("uses RemoteFile2"));
    // RemoteFile2 is found inside Template2's value; the next "=" is
    // LocalFile2's.
    QCOMPARE(g.links[2].RemoteFile, QStringLiteral("local.htm"));
}

void TestConfigFile::defaultFileBytes()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    f.read();
    QVERIFY(f.config.SaveConfiguration());
    // Pins the format: the heading, then one "Key=Value;" line each, ended by carriage return and
    // line feed, with flags as True and False. No slot line and none of the keys added later
    // appear while those are at their defaults.
    const QByteArray expected =
        "[Kestrix]\r\n"
        "LOGReset=True;\r\n"
        "LOGConnection=False;\r\n"
        "LOGMail=False;\r\n"
        "LOGTime=False;\r\n"
        "AutoDisconnect=False;\r\n"
        "StartupState=0;\r\n"
        "DialOnDemand=False;\r\n"
        "NTPactive=False;\r\n"
        "NTPServer=time.nist.gov;\r\n"
        "AutoSyncStartup=True;\r\n"
        "AutoSyncOnline=True;\r\n"
        "UTCoffset=420;\r\n"
        "useRegistryTimeZoneInfo=True;\r\n"
        "AutoONline=False;\r\n"
        "AutoOFFline=False;\r\n"
        "AutoTray=False;\r\n"
        "MailCheckStartup=False;\r\n"
        "LogonTimeout=60;\r\n"
        "LogoffTimeout=45;\r\n"
        "MailCheckInterval=5;\r\n";
    QCOMPARE(f.bytes(), expected);
}

void TestConfigFile::slotLinesBytes()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    f.read();
    // Negative numbers are written with their sign and not as an unsigned 16-bit value.
    f.settings.StartupState = -1;
    f.window.setChecked(Control::MailCheckStartup, true);
    LinkProfile &link = f.links[2];
    link.Active = true;
    link.Login = QStringLiteral("me");
    // With the test key, 'a' ^ '0' is 0x51 and 'b' ^ '1' is 0x53, hence the 5153 in the expected
    // text.
    link.Password = QStringLiteral("ab");
    link.RetryCount = 12;
    link.AutoFTP = true;
    MailboxProfile &mailbox = f.mailboxes[5];
    // The one changed text that makes mailbox 5 worth writing; POPNotify alone would not.
    mailbox.POPServer = QString::fromUtf8("p\xc3\xb6p");
    mailbox.POPNotify = true;
    QVERIFY(f.config.SaveConfiguration());
    // Links come before mailboxes, and a slot that is written is written in full, with the default
    // texts of the fields nobody changed. In a mailbox's block POPNotify stands last, after the
    // sound.
    const QByteArray expected =
        "[Kestrix]\r\n"
        "LOGReset=True;\r\n"
        "LOGConnection=False;\r\n"
        "LOGMail=False;\r\n"
        "LOGTime=False;\r\n"
        "AutoDisconnect=False;\r\n"
        "StartupState=-1;\r\n"
        "DialOnDemand=False;\r\n"
        "NTPactive=False;\r\n"
        "NTPServer=time.nist.gov;\r\n"
        "AutoSyncStartup=True;\r\n"
        "AutoSyncOnline=True;\r\n"
        "UTCoffset=420;\r\n"
        "useRegistryTimeZoneInfo=True;\r\n"
        "AutoONline=False;\r\n"
        "AutoOFFline=False;\r\n"
        "AutoTray=False;\r\n"
        "MailCheckStartup=True;\r\n"
        "LogonTimeout=60;\r\n"
        "LogoffTimeout=45;\r\n"
        "MailCheckInterval=5;\r\n"
        "Active2=True;\r\n"
        "RemoteHost2=YourFTPserver;\r\n"
        "Login2=me;\r\n"
        "Password2=5153;\r\n"
        "Template2=Kestrix_.htm;\r\n"
        "LocalFile2=Kestrix.htm;\r\n"
        "RemoteFile2=Kestrix.htm;\r\n"
        "IPDummy2=NOT.ON.LINE.NOW;\r\n"
        "DateTimeDummy2=<$DateTime>;\r\n"
        "HTTPDummy2=HTTP Server NOT available;\r\n"
        "FTPDummy2=FTP Server NOT available;\r\n"
        "AutoHTTP2=False;\r\n"
        "AutoFTP2=True;\r\n"
        "RetryImmediate2=False;\r\n"
        "RetryCount2=12;\r\n"
        "POPActive5=False;\r\n"
        "POPServer5=p\xc3\xb6p;\r\n"
        "POPLogin5=YourLOGINid;\r\n"
        "POPPassword5=;\r\n"
        "POPNotifySound5=yougotmail.wav;\r\n"
        "POPNotify5=True;\r\n";
    QCOMPARE(f.bytes(), expected);
}

// The three ways a save is made to fail: at the target, at creating the file beside it, and in the
// middle of writing.
enum class SaveFault { TargetIsDirectory, DirectoryMissing, WriteFails };

void TestConfigFile::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("told"); // status panel 3 afterwards
    // The messages are compared in full. The last two end in the system's own wording for a
    // missing path and for a write beyond the size limit.
    QTest::newRow("target is a directory")
        << int(SaveFault::TargetIsDirectory)
        << "Kestrix.INI is not a regular file: left alone, the settings are not saved";
    QTest::newRow("directory missing") << int(SaveFault::DirectoryMissing)
                                       << "Kestrix.INI not saved: No such file or directory";
    QTest::newRow("write fails part-way") << int(SaveFault::WriteFails) << "Kestrix.INI not saved: File too large";
}

void TestConfigFile::failedSaveKeepsOldFile()
{
    QFETCH(int, fault);
    QFETCH(QString, told);

    QTemporaryDir dir;
    Fixture f(dir.path());
    f.read();
    f.links[1].RemoteHost = QStringLiteral("old host");
    // A first good save gives the test something that can be lost: the old bytes on disk and the
    // same text in the holder.
    QVERIFY(f.config.SaveConfiguration());
    const QByteArray oldBytes = f.bytes();
    const QString oldHolder = f.config.holder().text();
    // The old file has to be larger than the 64-byte limit used below, so an old file cut down by
    // the failing save could not pass for an intact one.
    QVERIFY(oldBytes.size() > 100);

    f.links[1].RemoteHost = QStringLiteral("new host");
    f.settings.LOGMail = true;
    QString watched = f.path(); // what must come through unchanged
    bool saved = true;
    switch (SaveFault(fault)) {
    case SaveFault::TargetIsDirectory: {
        // Root may write anywhere, so the failure comes from the file
        // system: a directory cannot be renamed over.
        QVERIFY(QFile::remove(f.path()));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Kestrix.INI")));
        // The file is gone in this case, so the old bytes are put inside the directory instead.
        // The common check at the end then shows that its contents were left alone.
        watched = f.path() + QStringLiteral("/inside");
        QFile inside(watched);
        QVERIFY(inside.open(QIODevice::WriteOnly));
        inside.write(oldBytes);
        inside.close();
        saved = f.config.SaveConfiguration();
        QVERIFY(QFileInfo(f.path()).isDir());
        break;
    }
    case SaveFault::DirectoryMissing: {
        // A second fixture on a directory that was never made. Its save fails without creating the
        // directory and leaves its holder as it was before.
        Fixture g(dir.path() + QStringLiteral("/gone"));
        g.read();
        const QString before = g.config.holder().text();
        QVERIFY(!g.config.SaveConfiguration());
        QCOMPARE(g.window.text(Control::StatusPanel3), told);
        QCOMPARE(g.config.holder().text(), before);
        QVERIFY(!QFileInfo::exists(g.state.ConfigDirectory));
        saved = f.config.SaveConfiguration(); // the real directory still works
        QVERIFY(saved);
        QVERIFY(f.bytes().contains("new host"));
        // This case ends with a successful save on purpose, so it must not reach the checks for a
        // failed one below.
        return;
    }
    case SaveFault::WriteFails: {
        // The limit ends with this block, before the common checks run. In that time the program
        // gets its first 64 bytes onto the disk and no more, as with a disk that fills up.
        const FileSizeLimit limit(64); // the new text is far longer
        QVERIFY(limit.ok());
        saved = f.config.SaveConfiguration();
        break;
    }
    }
    QVERIFY(!saved);
    // The user hears of it, with the system's reason.
    QCOMPARE(f.window.text(Control::StatusPanel3), told);
    QFile file(watched);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), oldBytes);
    // The holder must not run ahead of the disk: had it taken the new text, a later failed load
    // would read slots that were never stored.
    QCOMPARE(f.config.holder().text(), oldHolder);
    // No temporary file is left beside it.
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("Kestrix.INI")});
}

void TestConfigFile::ownerOnlyFileMode()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    f.read();
    // With a zero mask nothing is taken off the mode asked for, so the 0600 below must come from
    // the program. The old mask is restored before the first check, since a failing check leaves
    // the function.
    const mode_t oldMask = ::umask(0);
    const bool created = f.config.SaveConfiguration();
    ::umask(oldMask);
    QVERIFY(created);
    QCOMPARE(fileMode(f.path()), 0600);

    // An existing file open to others is replaced by an owner-only one.
    QVERIFY(QFile::setPermissions(f.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                | QFileDevice::ReadGroup | QFileDevice::ReadOther
                                                | QFileDevice::WriteOther));
    // Confirms the starting point: read and write for the owner, read for the group, read and
    // write for others. Otherwise the 0600 after the save would prove nothing.
    QCOMPARE(fileMode(f.path()), 0646);
    QVERIFY(f.config.SaveConfiguration());
    QCOMPARE(fileMode(f.path()), 0600);
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("Kestrix.INI")});
}

// The forms a Kestrix.INI may take that the program must refuse both to read and to overwrite.
enum class Refused { LinkToDevZero, Fifo, Directory, TooLarge };

void TestConfigFile::refusedFileNeitherReadNorReplaced_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("link to /dev/zero") << int(Refused::LinkToDevZero) << "is not a regular file";
    QTest::newRow("FIFO") << int(Refused::Fifo) << "is not a regular file";
    QTest::newRow("directory") << int(Refused::Directory) << "is not a regular file";
    QTest::newRow("one byte over the bound") << int(Refused::TooLarge) << "is larger than 1 MiB";
}

// Kestrix.INI in a form no configuration has: it is not read (a FIFO does
// not hold the start, /dev/zero does not fill the memory), the defaults
// apply, panel 3 and the log say why, and no save replaces it.
void TestConfigFile::refusedFileNeitherReadNorReplaced()
{
    QFETCH(int, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kestrix.INI"));
    QByteArray big = nonDefaultGlobals();
    // Filled up with blanks to exactly one byte over the limit. The front part is a valid
    // configuration, so the size is the sole reason to refuse it; fileAtTheBoundIsRead() covers
    // the last size accepted.
    big += QByteArray(ConfigFile::MaxFileBytes + 1 - big.size(), ' ');
    switch (Refused(kind)) {
    case Refused::LinkToDevZero:
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        break;
    case Refused::Fifo:
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        break;
    case Refused::Directory:
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Kestrix.INI")));
        break;
    case Refused::TooLarge: {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(big), big.size());
        break;
    }
    }
    // Tells whether the entry is still what was set up, each kind by its own means. The FIFO is
    // examined with lstat() and never opened, since opening one for reading waits for a writer.
    auto unchanged = [&] {
        const QFileInfo info(path);
        switch (Refused(kind)) {
        // Asks for the link itself and where it points. A save that wrote a regular file over the
        // name would fail the first half.
        case Refused::LinkToDevZero:
            return info.isSymLink() && info.symLinkTarget() == QStringLiteral("/dev/zero");
        case Refused::Fifo: {
            struct stat st {};
            return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
        }
        case Refused::Directory:
            return info.isDir() && !info.isSymLink();
        case Refused::TooLarge: {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) && file.readAll() == big;
        }
        }
        return false;
    };

    VirtualScheduler scheduler;
    // A fixed time, so the stamps in the expected log can be written out. Both messages carry the
    // same one because nothing advances the scheduler.
    VirtualClock clock(scheduler, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    TrackerSettings settings;
    SlotTable<LinkProfile> links;
    SlotTable<MailboxProfile> mailboxes;
    MainWindowModel window;
    TrackerState state;
    state.ConfigDirectory = dir.path();
    // The log goes into the same directory, which is why Kestrix.LOG is expected in the listing
    // further down.
    state.LogDirectory = dir.path();
    EventLog log(clock, state);
    // Built by hand and not through Fixture, because this is the test that needs a log passed in.
    ConfigFile config(settings, links, mailboxes, window, state, TestKey, &log);
    config.ReadConfiguration();

    const QString readMessage = QStringLiteral("Kestrix.INI %1: not read, the defaults apply").arg(reason);
    // The reason is the same in both messages; only what follows the colon tells a refused load
    // from a refused save.
    QCOMPARE(window.text(Control::StatusPanel3), readMessage);
    QCOMPARE(settings.LOGReset, true);
    QCOMPARE(settings.NTPServer, ConfigFile::DefaultTimeServer);
    QCOMPARE(window.text(Control::LogonTimeout), QStringLiteral("60"));
    QCOMPARE(links[1].RemoteHost, LinkProfile().RemoteHost);
    // Nothing of the refused file is kept, not even the valid front part of the oversized one.
    QVERIFY(config.holder().text().isEmpty());

    settings.LOGMail = true;
    // The refusal is decided anew on saving, from what stands at the path then. Otherwise a save
    // after a refused load would replace the file with the defaults.
    QVERIFY(!config.SaveConfiguration());
    const QString saveMessage = QStringLiteral("Kestrix.INI %1: left alone, the settings are not saved").arg(reason);
    QCOMPARE(window.text(Control::StatusPanel3), saveMessage);
    QVERIFY(unchanged());
    // QDir::System is needed here for the FIFO and the link to a device, which a plain listing
    // leaves out. The exact list also shows that no temporary file was left.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden,
                                        QDir::Name),
             (QStringList{QStringLiteral("Kestrix.INI"), QStringLiteral("Kestrix.LOG")}));
    QFile logFile(log.filePath());
    QVERIFY(logFile.open(QIODevice::ReadOnly));
    // Both messages are in the log although all the log settings are at their no-file defaults or
    // concern other events, and each was written once.
    QCOMPARE(logFile.readAll(),
             ("1/2/26/3:04:05 AM: " + readMessage + "\r\n1/2/26/3:04:05 AM: " + saveMessage + "\r\n").toUtf8());
}

void TestConfigFile::fileAtTheBoundIsRead()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    QByteArray bytes = nonDefaultGlobals();
    // Padded with blanks to exactly the limit. The blanks follow the last ";" and so belong to no
    // value.
    bytes += QByteArray(ConfigFile::MaxFileBytes - bytes.size(), ' ');
    f.write(bytes);
    f.read();
    QCOMPARE(f.settings.NTPServer, QStringLiteral("clock.example"));
    // The holder counts characters and the limit bytes; the two agree here because the text is
    // plain ASCII.
    QCOMPARE(f.config.holder().text().size(), ConfigFile::MaxFileBytes);
    QVERIFY(f.config.SaveConfiguration());
    // A save writes the known keys and nothing else, so the padding is gone and the file is small
    // again.
    QVERIFY(f.bytes().size() < 1000);
}

void TestConfigFile::saveThroughALinkKeepsIt()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("dotfiles")));
    Fixture f(dir.path());
    const QString shared = dir.filePath(QStringLiteral("dotfiles/kestrix.ini"));
    // The link is relative and the file it names does not exist yet. The first read thus finds
    // nothing to load, and the save has to create the file at the far end.
    QVERIFY(QFile::link(QStringLiteral("dotfiles/kestrix.ini"), f.path()));
    f.read();
    f.links[1].RemoteHost = QStringLiteral("ftp.one");
    QVERIFY(f.config.SaveConfiguration());
    // Replacing the path by a rename would turn the link into a regular file and leave the shared
    // file behind unchanged.
    QVERIFY(QFileInfo(f.path()).isSymLink());
    QCOMPARE(QFileInfo(f.path()).symLinkTarget(), shared);
    QFile file(shared);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("RemoteHost1=ftp.one;"));
    QCOMPARE(fileMode(shared), 0600);
    // The temporary file is made and renamed away in the target's directory, so that is where a
    // leftover would show.
    QCOMPARE(entries(dir.filePath(QStringLiteral("dotfiles"))), QStringList{QStringLiteral("kestrix.ini")});

    // And it is read through the link.
    Fixture g(dir.path());
    g.read();
    QCOMPARE(g.links[1].RemoteHost, QStringLiteral("ftp.one"));
}

void TestConfigFile::leftoversOfEarlierSavesRemoved()
{
    // What a save that crashed before its rename left: every setting, the
    // passwords scrambled. The next start removes it; a file of the user's
    // with another name stays.
    QTemporaryDir dir;
    auto make = [&](const QString &name) {
        const QString path = dir.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(nonDefaultGlobals("Password1=0A0B0C;\r\n"));
        // Writing sets the modification time, so buffered data that went out after setFileTime()
        // would undo the date set below.
        QVERIFY(file.flush()); // written before its time is set
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // A day old, hence clearly from before this start; a file newer than the start is left
        // alone, as the page test shows.
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
    };
    // The ending is a dot and six letters or digits, the form of a temporary file's name. The
    // second name has a longer ending with a hyphen in it and is taken for the user's own copy.
    make(QStringLiteral("Kestrix.INI.Xq3Lp9"));
    make(QStringLiteral("Kestrix.INI.before-upgrade"));
    Fixture f(dir.path());
    f.write(nonDefaultGlobals());
    // The cleaning happens during this read, and the real file beside the leftovers is loaded as
    // usual.
    f.read();
    QCOMPARE(f.settings.NTPServer, QStringLiteral("clock.example"));
    QCOMPARE(entries(dir.path()),
             (QStringList{QStringLiteral("Kestrix.INI"), QStringLiteral("Kestrix.INI.before-upgrade")}));
}

// A page save that crashed before its rename leaves Kestrix.htm.XXXXXX
// beside the page, whatever the page is called: removed at the next start
// under the INI's guards.
void TestConfigFile::leftoversOfEarlierPageSavesRemoved()
{
    QTemporaryDir dir;
    // Age is in seconds before now, so a negative one puts the time into the future. Mode and age
    // are arguments because each of the files below is to differ from a real leftover in one
    // point.
    auto make = [&](const QString &name, QFileDevice::Permissions permissions, int ageSeconds) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html>half a page");
        QVERIFY(file.flush());
        QVERIFY(file.setPermissions(permissions));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds),
                                 QFileDevice::FileModificationTime));
    };
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The first two are leftovers of links 1 and 3 and must go. The four after them each miss one
    // condition: private mode, six characters at the end, older than the start, and a name that
    // begins with a link's page.
    make(QStringLiteral("Kestrix.htm.Xq3Lp9"), owner, 3600);
    make(QStringLiteral("index.html.aB3dE6"), owner, 60);
    make(QStringLiteral("Kestrix.htm.shared"), owner | QFileDevice::ReadOther, 3600); // not private
    make(QStringLiteral("Kestrix.htm.Xq3Lp"), owner, 3600);  // five characters
    make(QStringLiteral("Kestrix.htm.newer1"), owner, -30); // written after the start
    make(QStringLiteral("other.htm.Xq3Lp9"), owner, 3600);   // no page of a link
    Fixture f(dir.path());
    // The page names come from the INI, so cleaning can happen only after the links have been
    // read. Neither link is active, which makes no difference here.
    f.write(nonDefaultGlobals("LocalFile1=" + QFile::encodeName(dir.filePath(QStringLiteral("Kestrix.htm")))
                              + ";\r\nLocalFile3=" + QFile::encodeName(dir.filePath(QStringLiteral("index.html")))
                              + ";\r\n"));
    f.read();
    QStringList left = entries(dir.path());
    // Both lists are sorted the same way before they are compared, because QDir may order upper
    // and lower case differently from QStringList.
    left.sort();
    QStringList expected{QStringLiteral("Kestrix.INI"), QStringLiteral("Kestrix.htm.Xq3Lp"),
                         QStringLiteral("Kestrix.htm.newer1"), QStringLiteral("Kestrix.htm.shared"),
                         QStringLiteral("other.htm.Xq3Lp9")};
    expected.sort();
    QCOMPARE(left, expected);
}

void TestConfigFile::failedLoadReadsSlotsFromHolder_data()
{
    // The two rows must behave alike: it makes no difference whether the file is absent or there
    // but refused.
    QTest::addColumn<bool>("unreadable");
    QTest::newRow("file missing") << false;
    QTest::newRow("file unreadable") << true;
}

void TestConfigFile::failedLoadReadsSlotsFromHolder()
{
    QFETCH(bool, unreadable);

    QTemporaryDir dir;
    Fixture f(dir.path());
    // Slots 2 and 4 are filled and slot 3 is not mentioned, so the fallback can be checked both
    // for a slot with text and for one without.
    f.write(nonDefaultGlobals("Active2=True;\r\nRemoteHost2=ftp.two;\r\nPassword2=5153;\r\n"
                              "POPActive4=True;\r\nPOPServer4=pop.four;\r\n"));
    f.read();
    QCOMPARE(f.links[2].Password, QStringLiteral("ab"));
    // The text of the good load, kept to show that the failed one leaves the holder alone.
    const QString loaded = f.config.holder().text();

    QVERIFY(QFile::remove(f.path()));
    if (unreadable)
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Kestrix.INI")));
    // What is in memory does not count: the slots come from the holder.
    f.links[2].RemoteHost = QStringLiteral("changed");
    f.links[3].RemoteHost = QStringLiteral("changed");
    f.mailboxes[4].POPServer = QStringLiteral("changed");
    f.read();

    // The globals do not come from the holder, although its text still has them; they go to the
    // no-file defaults. Only the slots are read again from the kept text.
    QCOMPARE(globals(f), NoFileDefaults);
    QCOMPARE(f.config.holder().text(), loaded);
    QVERIFY(f.links[2].Active);
    QCOMPARE(f.links[2].RemoteHost, QStringLiteral("ftp.two"));
    QCOMPARE(f.links[2].Password, QStringLiteral("ab"));
    // Slot 3 has no line in the kept text, so the change made in memory is replaced by the
    // defaults.
    QCOMPARE(describe(f.links[3]), describe(LinkProfile()));
    QCOMPARE(f.window.control(linkBox(2)).picture, Picture::IconOFF);
    QCOMPARE(f.mailboxes[4].POPServer, QStringLiteral("pop.four"));
    QVERIFY(f.window.isVisible(mailBoxCount(4)));
}

void TestConfigFile::laterKeysRead_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<PublicAddressMethod>("method");
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("notify");
    QTest::addColumn<QString>("online");
    const PublicAddressMethod off = PublicAddressMethod::Off;
    // A file of the original format has its defaults.
    QTest::newRow("none of them") << QByteArray() << off << "" << 10 << false << "";
    QTest::newRow("STUN") << QByteArray("PublicAddress=STUN;\r\nPublicAddressServer=stun.example.net 198.18.5.2:3479;\r\n")
                          << PublicAddressMethod::Stun << "stun.example.net 198.18.5.2:3479" << 10 << false << "";
    // The method's name is matched in any letter case, in contrast to flags, where only "True"
    // counts. An unknown name, as in the row after this one, means Off.
    QTest::newRow("http in small letters") << QByteArray("publicaddress=http;\r\nPublicAddressServer=https://ip.example.net/;\r\n")
                                           << PublicAddressMethod::Http << "https://ip.example.net/" << 10 << false << "";
    QTest::newRow("unknown method") << QByteArray("PublicAddress=UPnP;\r\n") << off << "" << 10 << false << "";
    QTest::newRow("interval") << QByteArray("PublicAddressInterval=3;\r\n") << off << "" << 3 << false << "";
    QTest::newRow("interval 0") << QByteArray("PublicAddressInterval=0;\r\n") << off << "" << 0 << false << "";
    // Present but empty is not the same as absent: the empty value reads as the number 0, and the
    // default of 10 does not apply.
    QTest::newRow("interval empty") << QByteArray("PublicAddressInterval=;\r\n") << off << "" << 0 << false << "";
    QTest::newRow("interval 2.5") << QByteArray("PublicAddressInterval=2.5;\r\n") << off << "" << 2 << false << "";
    QTest::newRow("interval negative") << QByteArray("PublicAddressInterval=-5;\r\n") << off << "" << 0 << false << "";
    // A number that is too large is cut to the upper limit of 35791 and a negative one to 0. It
    // does not throw the other globals back to their defaults, as an oversized UTCoffset does.
    QTest::newRow("interval huge") << QByteArray("PublicAddressInterval=99999999999;\r\n") << off << "" << 35791 << false
                                   << "";
    QTest::newRow("notify") << QByteArray("DesktopNotify=True;\r\n") << off << "" << 10 << true << "";
    QTest::newRow("notify in small letters") << QByteArray("DesktopNotify=true;\r\n") << off << "" << 10 << false << "";
    // A command is taken as raw text, quotes and blanks included; it ends at the ";" like any
    // other value.
    QTest::newRow("command") << QByteArray("OnlineCommand=/home/me/bin/after-update --quiet \"my site\";\r\n") << off
                             << "" << 10 << false << "/home/me/bin/after-update --quiet \"my site\"";
}

void TestConfigFile::laterKeysRead()
{
    QFETCH(QByteArray, lines);
    QFETCH(PublicAddressMethod, method);
    QFETCH(QString, server);
    QFETCH(int, interval);
    QFETCH(bool, notify);
    QFETCH(QString, online);
    QTemporaryDir dir;
    Fixture f(dir.path());
    // The lines under test stand behind older keys, a mailbox among them. The last two checks show
    // that those are read as before, whatever the later lines contain.
    f.write("[Kestrix]\r\nLOGReset=True;\r\nPOPActive1=True;\r\nPOPServer1=pop.example.net;\r\n" + lines);
    f.read();
    QCOMPARE(f.settings.PublicAddress, method);
    QCOMPARE(f.settings.PublicAddressServer, server);
    QCOMPARE(f.settings.PublicAddressInterval, interval);
    QCOMPARE(f.settings.DesktopNotify, notify);
    QCOMPARE(f.settings.OnlineCommand, online);
    QCOMPARE(f.settings.OfflineCommand, QString());
    // The keys before them read as ever.
    QVERIFY(f.settings.LOGReset);
    QCOMPARE(f.mailboxes[1].POPServer, QStringLiteral("pop.example.net"));
}

void TestConfigFile::laterKeysRoundTrip()
{
    QTemporaryDir dir;
    Fixture f(dir.path());
    f.read();
    f.settings.PublicAddress = PublicAddressMethod::Stun;
    // Two addresses in one value, with brackets, colons and a blank. None of these ends a value,
    // so the text is stored without any quoting.
    f.settings.PublicAddressServer = QStringLiteral("198.18.5.2 [2001:db8::3]:3479");
    f.settings.PublicAddressInterval = 25;
    f.settings.DesktopNotify = true;
    f.settings.OnlineCommand = QStringLiteral("/usr/local/bin/dns-update \"a b\"");
    f.settings.OfflineCommand = QStringLiteral("notify-send offline");
    f.mailboxes[2].POPServer = QStringLiteral("pop3es://mail.example.net");
    QVERIFY(f.config.SaveConfiguration());
    const QByteArray bytes = f.bytes();
    // After every original line, the mailboxes' included.
    QVERIFY(bytes.endsWith("POPNotify2=False;\r\n"
                           "PublicAddress=STUN;\r\n"
                           "PublicAddressServer=198.18.5.2 [2001:db8::3]:3479;\r\n"
                           "PublicAddressInterval=25;\r\n"
                           "DesktopNotify=True;\r\n"
                           "OnlineCommand=/usr/local/bin/dns-update \"a b\";\r\n"
                           "OfflineCommand=notify-send offline;\r\n"));
    Fixture g(dir.path());
    g.read();
    QCOMPARE(g.settings.PublicAddress, PublicAddressMethod::Stun);
    QCOMPARE(g.settings.PublicAddressServer, f.settings.PublicAddressServer);
    QCOMPARE(g.settings.PublicAddressInterval, 25);
    QVERIFY(g.settings.DesktopNotify);
    QCOMPARE(g.settings.OnlineCommand, f.settings.OnlineCommand);
    QCOMPARE(g.settings.OfflineCommand, f.settings.OfflineCommand);
    QCOMPARE(g.mailboxes[2].POPServer, QStringLiteral("pop3es://mail.example.net"));
    // HTTP is written as such.
    g.settings.PublicAddress = PublicAddressMethod::Http;
    QVERIFY(g.config.SaveConfiguration());
    // The other two names, STUN and Off, are checked elsewhere in this test and the next. What is
    // written is the fixed spelling, whatever the user typed.
    QVERIFY(g.bytes().contains("\r\nPublicAddress=HTTP;\r\n"));
}

void TestConfigFile::laterKeysWrittenOnceNeeded()
{
    // The six keys at their defaults. They are written all together or not at all, which is why
    // one constant is enough for both checks below.
    const QByteArray later = "PublicAddress=Off;\r\nPublicAddressServer=;\r\nPublicAddressInterval=10;\r\n"
                             "DesktopNotify=False;\r\nOnlineCommand=;\r\nOfflineCommand=;\r\n";
    QTemporaryDir dir;
    Fixture f(dir.path());
    f.read();
    // At their defaults, and not in the file: the original format.
    QVERIFY(f.config.SaveConfiguration());
    QVERIFY(f.bytes().endsWith("MailCheckInterval=5;\r\n"));
    // One of them changed: all of them, after the rest.
    f.settings.DesktopNotify = true;
    QVERIFY(f.config.SaveConfiguration());
    QVERIFY(f.bytes().endsWith("MailCheckInterval=5;\r\nPublicAddress=Off;\r\nPublicAddressServer=;\r\n"
                               "PublicAddressInterval=10;\r\nDesktopNotify=True;\r\nOnlineCommand=;\r\n"
                               "OfflineCommand=;\r\n"));
    // Back at its default, a file that has them keeps them.
    Fixture g(dir.path());
    g.read();
    QVERIFY(g.settings.DesktopNotify);
    g.settings.DesktopNotify = false;
    // All values are at their defaults again, so it is the text loaded from the file that keeps
    // the group alive.
    QVERIFY(g.config.SaveConfiguration());
    QVERIFY(g.bytes().endsWith("MailCheckInterval=5;\r\n" + later));
    // So does one a user wrote them into by hand, in any order.
    f.write("[Kestrix]\r\nOfflineCommand=;\r\nLOGReset=True;\r\n");
    f.read();
    QVERIFY(f.config.SaveConfiguration());
    // MailCheckInterval is empty because the handwritten file does not have it, and a missing text
    // box key reads as empty. OfflineCommand, the only key of the group in that file, brings back
    // all six.
    QVERIFY(f.bytes().endsWith("MailCheckInterval=;\r\n" + later));
}

void TestConfigFile::logSizeLimit_data()
{
    QTest::addColumn<QByteArray>("file");
    // The limit expected after reading, counted in KiB. The last column tells whether the key must
    // stand in the saved file.
    QTest::addColumn<int>("kib");
    QTest::addColumn<bool>("written");
    QTest::newRow("absent: the default, not written")
        << QByteArray("[Kestrix]\r\nLOGMail=True;\r\n") << 4096 << false;
    // Zero is a valid value with a meaning of its own and is not replaced by the default, unlike a
    // negative one.
    QTest::newRow("0: no limit") << QByteArray("LogSizeLimit=0;\r\n") << 0 << true;
    QTest::newRow("512") << QByteArray("LogSizeLimit=512;\r\n") << 512 << true;
    QTest::newRow("other case, no semicolon") << QByteArray("logsizelimit=100") << 100 << true;
    QTest::newRow("the default, given") << QByteArray("LogSizeLimit=4096;\r\n") << 4096 << true;
    // A value that makes no sense gives 4096, and that is also what gets written back: the key was
    // in the file, so it stays, with the number put right. This differs from
    // PublicAddressInterval, which is cut to its nearest limit.
    QTest::newRow("negative: the default") << QByteArray("LogSizeLimit=-5;\r\n") << 4096 << true;
    QTest::newRow("too big: the default") << QByteArray("LogSizeLimit=99999999999;\r\n") << 4096 << true;
    QTest::newRow("empty: the default") << QByteArray("LogSizeLimit=;\r\n") << 4096 << true;
}

// The log size limit is a key of its own, written after every other line
// (older readers, which find keys by a text search, skip it), and only once
// it is needed: a file of the original format is written as it was.
void TestConfigFile::logSizeLimit()
{
    QFETCH(QByteArray, file);
    QFETCH(int, kib);
    QFETCH(bool, written);
    QTemporaryDir dir;
    Fixture f(dir.path());
    f.write(file);
    f.read();
    QCOMPARE(f.settings.LogSizeLimit, kib);
    QVERIFY(f.config.SaveConfiguration());
    const QByteArray saved = f.bytes();
    if (written)
        QVERIFY2(saved.endsWith("\r\nLogSizeLimit=" + QByteArray::number(kib) + ";\r\n"), saved.constData());
    // Counting also rules out a second copy. In the row with small letters the key comes back in
    // its proper spelling, so it is counted there as well.
    QCOMPARE(saved.count("LogSizeLimit"), written ? 1 : 0);
    Fixture again(dir.path());
    // The file has been rewritten by now, so this checks that the saved form, or its absence,
    // gives the same limit as the original line.
    again.read();
    QCOMPARE(again.settings.LogSizeLimit, kib);
    // A limit set in memory is written too.
    f.settings.LogSizeLimit = 64;
    QVERIFY(f.config.SaveConfiguration());
    QVERIFY(f.bytes().endsWith("\r\nLogSizeLimit=64;\r\n"));
}

void TestConfigFile::keyFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key3");
    // Begins with the line break before it, which proves that KeyFile3 starts a line of its own
    // and is not the end of a longer key.
    QTest::addColumn<QByteArray>("tail"); // what the saved file ends with, "" when no KeyFile is written
    QTest::newRow("absent: empty, not written") << QByteArray("[Kestrix]\r\nLOGMail=True;\r\n") << QString()
                                               << QByteArray();
    QTest::newRow("link 3's own") << QByteArray("KeyFile3=/home/u/.ssh/site_ed25519;\r\n")
                                  << QStringLiteral("/home/u/.ssh/site_ed25519")
                                  << QByteArray("\r\nKeyFile3=/home/u/.ssh/site_ed25519;\r\n");
    // The blank inside the path belongs to the value, and the UTF-8 letter is written back as the
    // same two bytes.
    QTest::newRow("bytes as written") << QByteArray("KeyFile3=/k\xc3\xa9y f;\r\n") << QStringLiteral("/k\u00e9y f")
                                      << QByteArray("\r\nKeyFile3=/k\xc3\xa9y f;\r\n");
}

// A link's key file is one of the newest keys: behind every other line,
// only once it is set or the file has it, so older files stay as they were.
void TestConfigFile::keyFile()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key3);
    QFETCH(QByteArray, tail);
    QTemporaryDir dir;
    Fixture f(dir.path());
    f.write(file);
    f.read();
    // Slot 2 is checked as well, so a path given for link 3 must not turn up at another link.
    QCOMPARE(f.links[3].KeyFile, key3);
    QCOMPARE(f.links[2].KeyFile, QString());
    QVERIFY(f.config.SaveConfiguration());
    const QByteArray saved = f.bytes();
    if (tail.isEmpty())
        QVERIFY2(!saved.contains("KeyFile"), saved.constData());
    else
        QVERIFY2(saved.endsWith(tail), saved.constData());
    Fixture again(dir.path());
    again.read();
    QCOMPARE(again.links[3].KeyFile, key3);
    // One set in memory goes last, after the log's limit.
    f.links[5].KeyFile = QStringLiteral("/k5");
    f.settings.LogSizeLimit = 64;
    QVERIFY(f.config.SaveConfiguration());
    // The leading line break is cut from the tail because the LogSizeLimit line already ends with
    // one. In the first row the tail is empty, and KeyFile5 follows the limit directly.
    QVERIFY2(f.bytes().endsWith("LogSizeLimit=64;\r\n" + tail.mid(2) + "KeyFile5=/k5;\r\n"), f.bytes().constData());
}

void TestConfigFile::caFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("link2");
    QTest::addColumn<QString>("mailbox4");
    QTest::addColumn<QByteArray>("tail"); // the file's end once saved; empty: no CA key written

    QTest::newRow("none: nothing written") << QByteArray("[Kestrix]\r\nLOGMail=True;\r\n") << "" << "" << QByteArray();
    // The file gives the mailbox's key first and the link's last. The save puts the size limit
    // first, then the links' CA files, then the mailboxes', so the order of the input must not
    // matter.
    QTest::newRow("a link's and a mailbox's, written after the size limit, links first")
        << QByteArray("[Kestrix]\r\nPOPCAFile4=/etc/k/p\xe9.pem;\r\nLogSizeLimit=10;\r\nCAFile2=/home/u/ca.pem;\r\n")
        << "/home/u/ca.pem" << ByteText::decode("/etc/k/p\xe9.pem")
        << QByteArray("\r\nLogSizeLimit=10;\r\nCAFile2=/home/u/ca.pem;\r\nPOPCAFile4=/etc/k/p\xe9.pem;\r\n");
    // An empty value for a key the user wrote is kept as an empty line; dropping it would change a
    // file in which nothing was altered.
    QTest::newRow("given empty: kept") << QByteArray("CAFile2=;\r\n") << "" << "" << QByteArray("\r\nCAFile2=;\r\n");
}

// A link's and a mailbox's CA file: the newest keys, each written once set
// or in the file, after every other line.
void TestConfigFile::caFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, link2);
    QFETCH(QString, mailbox4);
    QFETCH(QByteArray, tail);
    QTemporaryDir dir;
    Fixture f(dir.path());
    f.write(file);
    f.read();
    QCOMPARE(f.links[2].CAFile, link2);
    QCOMPARE(f.mailboxes[4].POPCAFile, mailbox4);
    // Link 1 has no line in any row, so it must stay empty even when the file names CA files for
    // other slots.
    QVERIFY(f.links[1].CAFile.isEmpty());
    QVERIFY(f.config.SaveConfiguration());
    const QByteArray saved = f.bytes();
    // The short form is part of "POPCAFile" too, so this one search covers both keys.
    if (tail.isEmpty())
        QVERIFY2(!saved.contains("CAFile"), saved.constData());
    else
        QVERIFY2(saved.endsWith(tail), saved.constData());
    Fixture again(dir.path());
    again.read();
    QCOMPARE(again.links[2].CAFile, link2);
    QCOMPARE(again.mailboxes[4].POPCAFile, mailbox4);
    // Set in memory, it is written too.
    f.links[5].CAFile = QStringLiteral("ca5.pem");
    QVERIFY(f.config.SaveConfiguration());
    QVERIFY2(f.bytes().contains("\r\nCAFile5=ca5.pem;\r\n"), f.bytes().constData());
}

// Builds a program without a GUI application; MainWindowModel only holds the state of the
// controls, so no display is needed. The moc include has to follow because the test class with
// Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestConfigFile)
#include "tst_configfile.moc"
