#include "fakes/TrackerFixture.h"

#include "config/ConfigFile.h"
#include "config/FileChooser.h"
#include "config/SetupPages.h"
#include "core/Scheduler.h"
#include "core/SoundPlayer.h"

#include <QtTest>

#include <deque>

namespace {

// Stands in for audio output by keeping the paths it is asked to play, in order, so that a test
// can compare them without a sound device.
class RecordingSoundPlayer final : public SoundPlayer
{
public:
    void play(const QString &wavPath) override { played << wavPath; }
    QStringList played;
};

// Answers the file-open dialog from a script: each request takes the next
// answer, an empty optional being a cancel.
class ScriptedFileChooser final : public FileChooser
{
public:
    std::optional<QString> openFile(const FileOpenRequest &request) override
    {
        // Recorded before the script is looked at, so a cancelled request is kept too.
        // browseButtons relies on this when it counts two requests for one chosen file.
        requests.push_back(request);
        // A script that has run out behaves like a cancel; front() on an empty deque would be
        // undefined.
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::deque<std::optional<QString>> answers;
    std::vector<FileOpenRequest> requests;
};

// A started tracker with the setup pages over it.
struct PagesFixture : TrackerFixture
{
    // Declared before pages because members are built in the order of declaration and pages is
    // given this object. The tracker comes from the base class, which is built earlier still.
    ScriptedFileChooser files;
    RecordingSoundPlayer sound;
    // Built before the constructor body writes the INI file and starts the tracker. The values a
    // test sees in the fields therefore come from open(), not from this construction.
    SetupPages pages{tracker->setupContext(), files};

    explicit PagesFixture(const QByteArray &ini = {})
    {
        // The argument holds bare entries such as "StartupState=7;", joined by \r\n when there are
        // several. The section header and the last line end are added here. An empty argument
        // writes no file, so those tests run on the defaults.
        if (!ini.isEmpty())
            writeIni("[Kestrix]\r\n" + ini + "\r\n");
        // The player is handed over before the start, and the file above is written before it too,
        // so that the tracker starts with both in place.
        tracker->setSoundPlayer(&sound);
        tracker->StartTracker();
        holdAddressProbe();
    }
    // sound is a member of this struct and is destroyed before the base class lets go of the
    // tracker. Taking the pointer back keeps the tracker from holding the address of a dead
    // object.
    ~PagesFixture() { tracker->setSoundPlayer(nullptr); }

    MainWindowModel &model() { return tracker->model; }
};

} // namespace

class TestSetupPages : public QObject
{
    Q_OBJECT
private slots:
    void openLoadsLinkAndMailboxOfTheSlot();
    void openLoadsGlobalOptions();
    void publicAddressAndRunCommandsLoadAndStore();
    void publicAddressIntervalStored_data();
    void publicAddressIntervalStored();
    void logSizeLimitLoadsAndStores_data();
    void logSizeLimitLoadsAndStores();
    void startupStateOutsideTheListSelectsNothing();
    void storeWritesEveryFieldBack();
    void typedPasswordGoesToTheKeyring_data();
    void typedPasswordGoesToTheKeyring();
    void newLinkFindsTheSampleTemplate_data();
    void newLinkFindsTheSampleTemplate();
    void storeSetsLinkIcon_data();
    void storeSetsLinkIcon();
    void storeShowsMailboxCountAndIcon_data();
    void storeShowsMailboxCountAndIcon();
    void storeShowsTimeSyncControls_data();
    void storeShowsTimeSyncControls();
    void storeConvertsNumbers_data();
    void storeConvertsNumbers();
    void resetLogKeepsItsTickWhileDisabled();
    void utcOffsetBoxFollowsRegistryChoice();
    void prevAndNextStopAtTheEnds();
    void nextStoresAndLoadsTheNextSlot();
    void cancelAfterNextKeepsWhatNextStored();
    void reopenDropsUnstoredEdits();
    void okStoresAndRearmsTheMailCountdown();
    void waitsAreTestedAfterAStore();
    void readConfigurationDoesNotRefreshThePages();
    void prevNextShownOnLinkAndMailTabsOnly_data();
    void prevNextShownOnLinkAndMailTabsOnly();
    void activeCaptionColour();
    void utcOffsetFocusCheck_data();
    void utcOffsetFocusCheck();
    void retryCountFocusCheck_data();
    void retryCountFocusCheck();
    void notifySoundPlaysThroughTheTrackersPlayer();
    void browseButtons_data();
    void browseButtons();
    void centredOverTheMainWindow_data();
    void centredOverTheMainWindow();
};

void TestSetupPages::openLoadsLinkAndMailboxOfTheSlot()
{
    PagesFixture f;
    LinkProfile &link = f.records.links[4];
    link.Active = true;
    link.RemoteHost = QStringLiteral("ftp.example.org");
    link.Password = QStringLiteral("s3cret");
    link.RetryCount = 7;
    link.AutoFTP = true;
    MailboxProfile &box = f.records.mailboxes[4];
    box.POPServer = QStringLiteral("pop.example.org");
    box.POPPassword = QStringLiteral("pw");
    box.POPNotify = true;

    f.pages.open(SetupPages::ConnectionTab, 4);
    QCOMPARE(f.pages.tab(), 1);
    const SetupPageFields &p = f.pages.fields;
    QCOMPARE(p.CurrentLink, 4);
    QCOMPARE(p.POPCurrentBox, 4);
    QVERIFY(p.link.Active);
    QCOMPARE(p.link.RemoteHost, QStringLiteral("ftp.example.org"));
    QCOMPARE(p.link.Login, QStringLiteral("YourLOGINid"));
    QCOMPARE(p.link.Password, QStringLiteral("s3cret"));
    QCOMPARE(p.link.Template, QStringLiteral("Kestrix_.htm"));
    QCOMPARE(p.link.DateTimeDummy, QStringLiteral("<$DateTime>"));
    QCOMPARE(p.RetryCount, QStringLiteral("7"));
    QVERIFY(p.link.AutoFTP);
    QVERIFY(!p.link.AutoHTTP);
    QCOMPARE(p.mailbox.POPServer, QStringLiteral("pop.example.org"));
    QCOMPARE(p.mailbox.POPPassword, QStringLiteral("pw"));
    QCOMPARE(p.mailbox.POPNotifySound, QStringLiteral("yougotmail.wav"));
    QVERIFY(p.mailbox.POPNotify);
    QVERIFY(!p.mailbox.POPActive);
}

void TestSetupPages::openLoadsGlobalOptions()
{
    PagesFixture f("LOGConnection=True;\r\nLOGReset=False;\r\nStartupState=2;\r\nNTPactive=True;\r\n"
                   "NTPServer=time.example.org;\r\nUTCoffset=-60;\r\nuseRegistryTimeZoneInfo=False;\r\n"
                   "AutoSyncStartup=True;\r\nDialOnDemand=True;");
    f.pages.open(SetupPages::TimeTab, 1);
    const SetupPageFields &p = f.pages.fields;
    QCOMPARE(f.pages.tab(), 3);
    QVERIFY(p.settings.LOGLink);
    QVERIFY(!p.settings.LOGMail);
    QVERIFY(!p.settings.LOGReset);
    QCOMPARE(p.StartupState, 2);
    QVERIFY(p.settings.NTPactive);
    QCOMPARE(p.settings.NTPServer, QStringLiteral("time.example.org"));
    QCOMPARE(p.UTCoffset, QStringLiteral("-60"));
    QVERIFY(!p.settings.useRegistryTimeZoneInfo);
    QVERIFY(SetupPages::utcOffsetEnabled(p));
    QVERIFY(p.settings.AutoSyncStartup);
    QVERIFY(!p.settings.AutoSyncOnline);
    QVERIFY(p.settings.DialOnDemand);
    QVERIFY(!p.settings.AutoDisconnect);
    QVERIFY(SetupPages::resetLogEnabled(p));
}

void TestSetupPages::publicAddressAndRunCommandsLoadAndStore()
{
    PagesFixture f("PublicAddress=HTTP;\r\nPublicAddressServer=https://ip.example.net/;\r\n"
                   "PublicAddressInterval=7;\r\nDesktopNotify=True;\r\nOnlineCommand=/bin/up now;");
    f.pages.open(SetupPages::OptionsTab, 1);
    SetupPageFields &p = f.pages.fields;
    QCOMPARE(p.PublicAddress, 2);
    QCOMPARE(p.settings.PublicAddressServer, QStringLiteral("https://ip.example.net/"));
    QCOMPARE(p.PublicAddressInterval, QStringLiteral("7"));
    QVERIFY(p.settings.DesktopNotify);
    QCOMPARE(p.settings.OnlineCommand, QStringLiteral("/bin/up now"));
    QCOMPARE(p.settings.OfflineCommand, QString());
    QVERIFY(SetupPages::publicAddressEnabled(p));

    p.PublicAddress = 1;
    p.settings.PublicAddressServer = QStringLiteral("198.18.5.2 stun.example.net:3479");
    p.PublicAddressInterval = QStringLiteral("15");
    p.settings.DesktopNotify = false;
    p.settings.OfflineCommand = QStringLiteral("/bin/down");
    f.pages.ok();
    const TrackerSettings &s = f.records.settings;
    QCOMPARE(s.PublicAddress, PublicAddressMethod::Stun);
    QCOMPARE(s.PublicAddressServer, QStringLiteral("198.18.5.2 stun.example.net:3479"));
    QCOMPARE(s.PublicAddressInterval, 15);
    QVERIFY(!s.DesktopNotify);
    QCOMPARE(s.OnlineCommand, QStringLiteral("/bin/up now"));
    QCOMPARE(s.OfflineCommand, QStringLiteral("/bin/down"));

    p.PublicAddress = 0;
    QVERIFY(!SetupPages::publicAddressEnabled(p));
    f.pages.ok();
    QCOMPARE(s.PublicAddress, PublicAddressMethod::Off);
    // The server box tells which servers an empty one means.
    QVERIFY(SetupPages::publicAddressHint(1).startsWith(QStringLiteral("empty: stun.")));
    QVERIFY(SetupPages::publicAddressHint(2).startsWith(QStringLiteral("empty: https://")));
    QCOMPARE(SetupPages::publicAddressHint(0), QString());
}

void TestSetupPages::publicAddressIntervalStored_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minutes");
    // The box is free text. Text without a leading number and negative numbers both end as 0, and
    // no row expects the text to be refused.
    QTest::newRow("plain") << "30" << 30;
    QTest::newRow("blank") << "" << 0;
    QTest::newRow("words") << "often" << 0;
    QTest::newRow("half") << "2.5" << 2;
    QTest::newRow("negative") << "-3" << 0;
    // The exponent is not read: conversion stops at the "e", which leaves the leading 1.
    QTest::newRow("beyond a timer") << "1e12" << 1;
    // Large values are cut rather than wrapped. 35791 minutes are 2147460000 ms, which still fits
    // a signed 32-bit number (at most 2147483647); 35792 minutes would be 2147520000 ms and would
    // not.
    QTest::newRow("huge") << "999999999999" << 35791;
}

void TestSetupPages::publicAddressIntervalStored()
{
    QFETCH(QString, text);
    QFETCH(int, minutes);
    PagesFixture f;
    f.pages.open(SetupPages::OptionsTab, 1);
    f.pages.fields.PublicAddressInterval = text;
    f.pages.ok();
    QCOMPARE(f.records.settings.PublicAddressInterval, minutes);
}

void TestSetupPages::logSizeLimitLoadsAndStores_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kib");
    QTest::newRow("plain") << "512" << 512;
    QTest::newRow("no limit") << "0" << 0;
    QTest::newRow("blank: no limit") << "" << 0;
    // As with the interval, the number at the start counts and the text after it is dropped.
    QTest::newRow("leading number") << "64 KiB" << 64;
    QTest::newRow("negative") << "-8" << 0;
    // The typed number does not even fit 32 bits. It has to end at the limit of the file format
    // instead of wrapping to some smaller value.
    QTest::newRow("beyond what the file takes") << "99999999999" << int(ConfigFile::MaxLogSizeLimitKiB);
}

void TestSetupPages::logSizeLimitLoadsAndStores()
{
    QFETCH(QString, text);
    QFETCH(int, kib);
    PagesFixture f("LogSizeLimit=2048;");
    f.pages.open(SetupPages::OptionsTab, 1);
    QCOMPARE(f.pages.fields.LogSizeLimit, QStringLiteral("2048"));
    f.pages.fields.LogSizeLimit = text;
    f.pages.ok();
    QCOMPARE(f.records.settings.LogSizeLimit, kib);
}

void TestSetupPages::startupStateOutsideTheListSelectsNothing()
{
    PagesFixture f("StartupState=7;");
    f.pages.open(SetupPages::OptionsTab, 1);
    QCOMPARE(f.pages.fields.StartupState, -1);
    f.pages.ok();
    QCOMPARE(f.records.settings.StartupState, qint16(7)); // no selection stores nothing
    f.pages.open(SetupPages::OptionsTab, 1);
    f.pages.fields.StartupState = 3;
    f.pages.ok();
    QCOMPARE(f.records.settings.StartupState, qint16(3));
}

void TestSetupPages::typedPasswordGoesToTheKeyring_data()
{
    QTest::addColumn<bool>("keyringThere");
    QTest::addColumn<QString>("storeError");
    QTest::addColumn<bool>("inKeyring"); // after the keyring's answer
    QTest::newRow("a keyring") << true << QString() << true;
    QTest::newRow("no keyring: the file, as before") << false << QString() << false;
    QTest::newRow("the keyring refuses: the file") << true << "locked" << false;
}

void TestSetupPages::typedPasswordGoesToTheKeyring()
{
    QFETCH(bool, keyringThere);
    QFETCH(QString, storeError);
    QFETCH(bool, inKeyring);
    PagesFixture f("LOGConnection=True;");
    f.passwordKeeper->isThere = keyringThere;
    f.passwordKeeper->storeError = storeError;
    f.pages.open(SetupPages::ConnectionTab, 3);
    f.pages.fields.link.RemoteHost = QStringLiteral("ftp.example.net");
    f.pages.fields.link.Password = QStringLiteral("typed");
    f.pages.ok();
    f.pages.open(SetupPages::MailTab, 4);
    f.pages.fields.mailbox.POPServer = QStringLiteral("pop.example.net");
    f.pages.fields.mailbox.POPPassword = QStringLiteral("mailword");
    f.pages.ok();
    f.passwordKeeper->answerStores();
    // In memory for the log-on either way.
    QCOMPARE(f.records.links[3].Password, QStringLiteral("typed"));
    QCOMPARE(f.records.mailboxes[4].POPPassword, QStringLiteral("mailword"));
    const QMap<QString, QString> kept{{QStringLiteral("link3"), QStringLiteral("typed")},
                                      {QStringLiteral("mailbox4"), QStringLiteral("mailword")}};
    const QMap<QString, QString> none;
    QCOMPARE(f.passwordKeeper->kept, inKeyring ? kept : none);

    f.tracker->execute(Command::SaveConfiguration);
    const QByteArray ini = f.readFile(QStringLiteral("Kestrix.INI"));
    // Scrambled in the file: ten upper-case hex digits for five letters.
    QCOMPARE(QRegularExpression(QStringLiteral("\r\nPassword3=[0-9A-F]{10};\r\n")).match(QString::fromLatin1(ini)).hasMatch(),
             !inKeyring);
    QCOMPARE(ini.contains("Password3=;\r\n"), inKeyring);
    // The markers last, and only when set.
    QCOMPARE(ini.endsWith("PasswordStore3=keyring;\r\nPOPPasswordStore4=keyring;\r\n"), inKeyring);
    QCOMPARE(ini.contains("PasswordStore"), inKeyring);
    const QByteArray log = f.readFile(QStringLiteral("Kestrix.LOG"));
    QCOMPARE(log.count("no keyring (Secret Service) on the session bus"), keyringThere ? 0 : 1);
    QCOMPARE(log.contains("keyring: link3 not stored: locked; it stays in Kestrix.INI"), !storeError.isEmpty());
}

void TestSetupPages::newLinkFindsTheSampleTemplate_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QByteArray>("already");  // the file there before, if any
    QTest::addColumn<bool>("sampleWanted");  // the sample ends up in Kestrix_.htm
    QTest::newRow("active, default name, none there") << true << "Kestrix_.htm" << QByteArray() << true;
    QTest::newRow("active, default name, the user's there") << true << "Kestrix_.htm" << QByteArray("mine\n") << false;
    QTest::newRow("active, a name of the user's") << true << "page.htm" << QByteArray() << false;
    QTest::newRow("inactive, default name") << false << "Kestrix_.htm" << QByteArray() << false;
}

void TestSetupPages::newLinkFindsTheSampleTemplate()
{
    QFETCH(bool, active);
    QFETCH(QString, templateName);
    QFETCH(QByteArray, already);
    QFETCH(bool, sampleWanted);
    // The shipped file, read from the source tree.
    QFile shipped(QStringLiteral(KESTRIX_SAMPLE_TEMPLATE));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QByteArray sample = shipped.readAll();
    QVERIFY(sample.contains("NOT.ON.LINE.NOW") && sample.contains("<$DateTime>")
            && sample.contains("HTTP Server NOT available") && sample.contains("FTP Server NOT available"));

    PagesFixture f;
    if (!already.isEmpty())
        f.writeFile(QStringLiteral("Kestrix_.htm"), already);
    f.pages.open(SetupPages::ConnectionTab, 2);
    f.pages.fields.link.Active = active;
    f.pages.fields.link.Template = templateName;
    f.pages.ok();
    QCOMPARE(f.records.links[2].Template, templateName);
    QFile page(f.path(QStringLiteral("Kestrix_.htm")));
    const QByteArray there = page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray();
    QCOMPARE(there, sampleWanted ? sample : already);
    QVERIFY(!QFile::exists(f.path(QStringLiteral("page.htm"))));
    if (sampleWanted)
        QVERIFY(page.permissions() & QFile::WriteOwner);
}

void TestSetupPages::storeWritesEveryFieldBack()
{
    PagesFixture f;
    f.records.mailboxes[2].MessageCount = 5;
    f.model().setText(mailBoxCount(2), QStringLiteral("5"));
    f.pages.open(SetupPages::MailTab, 2);
    SetupPageFields &p = f.pages.fields;
    p.settings.LOGMail = true;
    p.settings.AutoDisconnect = true;
    p.StartupState = 1;
    p.settings.NTPServer = QStringLiteral("ntp.example.org");
    p.settings.AutoSyncOnline = false;
    p.settings.useRegistryTimeZoneInfo = false;
    p.link.Active = true;
    p.link.RemoteHost = QStringLiteral("ftp2");
    p.link.Login = QStringLiteral("me");
    p.link.Password = QStringLiteral("pa;ss");
    p.link.Template = QStringLiteral("/t.htm");
    p.link.LocalFile = QStringLiteral("/l.htm");
    p.link.RemoteFile = QStringLiteral("r.htm");
    p.link.IPDummy = QStringLiteral("IP!");
    p.link.DateTimeDummy = QStringLiteral("DT!");
    p.link.HTTPDummy = QStringLiteral("H!");
    p.link.FTPDummy = QStringLiteral("F!");
    p.link.AutoHTTP = true;
    p.link.RetryImmediate = true;
    p.RetryCount = QStringLiteral("12");
    p.mailbox.POPActive = true;
    p.mailbox.POPServer = QStringLiteral("pop2");
    p.mailbox.POPLogin = QStringLiteral("you");
    p.mailbox.POPPassword = QStringLiteral("pw2");
    p.mailbox.POPNotify = true;
    p.mailbox.POPNotifySound = QStringLiteral("/ding.wav");
    f.pages.StoreConfig();

    const TrackerSettings &s = f.records.settings;
    QVERIFY(s.LOGMail);
    QVERIFY(s.AutoDisconnect);
    QCOMPARE(s.StartupState, qint16(1));
    QCOMPARE(s.NTPServer, QStringLiteral("ntp.example.org"));
    QVERIFY(!s.AutoSyncOnline);
    QVERIFY(!s.useRegistryTimeZoneInfo);
    const LinkProfile &link = f.records.links[2];
    QVERIFY(link.Active);
    QCOMPARE(link.RemoteHost, QStringLiteral("ftp2"));
    QCOMPARE(link.Login, QStringLiteral("me"));
    QCOMPARE(link.Password, QStringLiteral("pa;ss"));
    QCOMPARE(link.Template, QStringLiteral("/t.htm"));
    QCOMPARE(link.LocalFile, QStringLiteral("/l.htm"));
    QCOMPARE(link.RemoteFile, QStringLiteral("r.htm"));
    QCOMPARE(link.IPDummy, QStringLiteral("IP!"));
    QCOMPARE(link.DateTimeDummy, QStringLiteral("DT!"));
    QCOMPARE(link.HTTPDummy, QStringLiteral("H!"));
    QCOMPARE(link.FTPDummy, QStringLiteral("F!"));
    QVERIFY(link.AutoHTTP);
    QVERIFY(!link.AutoFTP);
    QVERIFY(link.RetryImmediate);
    QCOMPARE(link.RetryCount, qint16(12));
    const MailboxProfile &box = f.records.mailboxes[2];
    QVERIFY(box.POPActive);
    QCOMPARE(box.POPServer, QStringLiteral("pop2"));
    QCOMPARE(box.POPLogin, QStringLiteral("you"));
    QCOMPARE(box.POPPassword, QStringLiteral("pw2"));
    QVERIFY(box.POPNotify);
    QCOMPARE(box.POPNotifySound, QStringLiteral("/ding.wav"));
    QCOMPARE(box.MessageCount, qint32(0));
    QCOMPARE(f.model().text(mailBoxCount(2)), QStringLiteral("5")); // the count field keeps its text
    // Other slots are untouched.
    QCOMPARE(f.records.links[1].RemoteHost, QStringLiteral("YourFTPserver"));
    QCOMPARE(f.records.mailboxes[3].POPServer, QStringLiteral("YourPOPserver"));
}

void TestSetupPages::storeSetsLinkIcon_data()
{
    QTest::addColumn<bool>("wasActive");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<Picture>("before");
    QTest::addColumn<Picture>("after");
    // An unticked link ends with the disabled icon, whatever it had before. A link that is newly
    // ticked gets the offline icon, since nothing has run for it yet.
    QTest::newRow("unchecked active link") << true << false << Picture::IconON << Picture::IconDISABLED;
    QTest::newRow("unchecked inactive link") << false << false << Picture::IconDISABLED << Picture::IconDISABLED;
    QTest::newRow("checked inactive link") << false << true << Picture::IconDISABLED << Picture::IconOFF;
    // IconERROR is neither of the two pictures a store sets, so it can only survive if the store
    // leaves the picture of an already active link alone. That keeps a reported error visible.
    QTest::newRow("active link keeps its icon") << true << true << Picture::IconERROR << Picture::IconERROR;
}

void TestSetupPages::storeSetsLinkIcon()
{
    QFETCH(bool, wasActive);
    QFETCH(bool, checked);
    QFETCH(Picture, before);
    QFETCH(Picture, after);
    PagesFixture f;
    f.records.links[3].Active = wasActive;
    f.model().setPicture(linkBox(3), before);
    f.pages.open(SetupPages::ConnectionTab, 3);
    f.pages.fields.link.Active = checked;
    f.pages.StoreConfig();
    QCOMPARE(f.model().control(linkBox(3)).picture, after);
    QCOMPARE(f.records.links[3].Active, checked);
}

void TestSetupPages::storeShowsMailboxCountAndIcon_data()
{
    QTest::addColumn<bool>("checked");
    QTest::newRow("active") << true;
    QTest::newRow("inactive") << false;
}

void TestSetupPages::storeShowsMailboxCountAndIcon()
{
    QFETCH(bool, checked);
    PagesFixture f;
    f.records.mailboxes[5].POPActive = !checked;
    f.model().setVisible(mailBoxCount(5), !checked);
    f.pages.open(SetupPages::MailTab, 5);
    f.pages.fields.mailbox.POPActive = checked;
    f.pages.StoreConfig();
    QCOMPARE(f.model().isVisible(mailBoxCount(5)), checked);
    QCOMPARE(f.model().control(mailBox(5)).picture, checked ? Picture::MailON : Picture::MailOFF);
    QCOMPARE(f.records.mailboxes[5].POPActive, checked);
}

void TestSetupPages::storeShowsTimeSyncControls_data()
{
    QTest::addColumn<bool>("active");
    QTest::newRow("checked") << true;
    QTest::newRow("unchecked") << false;
}

void TestSetupPages::storeShowsTimeSyncControls()
{
    QFETCH(bool, active);
    PagesFixture f(active ? QByteArray() : QByteArray("NTPactive=True;"));
    QCOMPARE(f.model().isVisible(Control::ButtonSynchronizeTime), !active);
    f.pages.open(SetupPages::TimeTab, 1);
    f.pages.fields.settings.NTPactive = active;
    f.pages.ok();
    QCOMPARE(f.records.settings.NTPactive, active);
    QCOMPARE(f.model().isVisible(Control::ButtonSynchronizeTime), active);
    QCOMPARE(f.model().isVisible(Control::LastCorrection), active);
    QCOMPARE(f.model().control(Control::mnuSyncTime).enabled, active);
}

void TestSetupPages::storeConvertsNumbers_data()
{
    QTest::addColumn<QString>("utcText");
    QTest::addColumn<int>("utc");
    QTest::addColumn<QString>("retryText");
    QTest::addColumn<int>("retries");
    QTest::newRow("plain") << "-60" << -60 << "3" << 3;
    // Halves go to the even neighbour: 5.5 becomes 6 and 2.5 becomes 2. Plain rounding up would
    // give 3 for the second, cutting off the fraction 5 for the first.
    QTest::newRow("halves to even") << "5.5" << 6 << "2.5" << 2;
    QTest::newRow("leading number") << "90min" << 90 << "4 tries" << 4;
    QTest::newRow("not numbers") << "abc" << 0 << "many" << 0;
    // An offset beyond 32 bits leaves the old one; retries stay in 0..99
    // even when the box never lost the focus.
    QTest::newRow("out of range") << "99999999999" << 420 << "150" << 99;
    // The two numbers fail differently: the offset is rejected and keeps its old 420, while the
    // retry count is moved to the nearest limit, here 0.
    QTest::newRow("below range") << "-99999999999" << 420 << "-3" << 0;
    // The limit has to be applied before the value is narrowed to 16 bits. Narrowed first, 70000
    // would wrap to 70000 - 65536 = 4464.
    QTest::newRow("beyond 16 bits") << "0" << 0 << "70000" << 99;
}

void TestSetupPages::storeConvertsNumbers()
{
    QFETCH(QString, utcText);
    QFETCH(int, utc);
    QFETCH(QString, retryText);
    QFETCH(int, retries);
    PagesFixture f;
    QCOMPARE(f.records.settings.UTCoffset, 420);
    f.pages.open(SetupPages::TimeTab, 1);
    f.pages.fields.UTCoffset = utcText;
    f.pages.fields.RetryCount = retryText;
    f.pages.StoreConfig();
    QCOMPARE(f.records.settings.UTCoffset, utc);
    QCOMPARE(int(f.records.links[1].RetryCount), retries);
}

void TestSetupPages::resetLogKeepsItsTickWhileDisabled()
{
    PagesFixture f("LOGReset=True;\r\nLOGMail=True;");
    f.pages.open(SetupPages::OptionsTab, 1);
    QVERIFY(SetupPages::resetLogEnabled(f.pages.fields));
    f.pages.fields.settings.LOGMail = false;
    QVERIFY(!SetupPages::resetLogEnabled(f.pages.fields));
    QVERIFY(f.pages.fields.settings.LOGReset);
    f.pages.ok();
    QVERIFY(f.records.settings.LOGReset);
    QVERIFY(!f.records.settings.LOGMail);
    for (auto gate : {&TrackerSettings::LOGLink, &TrackerSettings::LOGMail, &TrackerSettings::LOGTime}) {
        SetupPageFields p;
        p.settings.*gate = true;
        QVERIFY(SetupPages::resetLogEnabled(p));
    }
}

void TestSetupPages::utcOffsetBoxFollowsRegistryChoice()
{
    SetupPageFields p;
    p.settings.useRegistryTimeZoneInfo = true;
    QVERIFY(!SetupPages::utcOffsetEnabled(p));
    p.settings.useRegistryTimeZoneInfo = false;
    QVERIFY(SetupPages::utcOffsetEnabled(p));
}

void TestSetupPages::prevAndNextStopAtTheEnds()
{
    PagesFixture f;
    f.pages.open(SetupPages::ConnectionTab, 1);
    f.pages.fields.link.RemoteHost = QStringLiteral("edited");
    f.pages.prev();
    QCOMPARE(f.pages.slot(), 1);
    QCOMPARE(f.pages.fields.link.RemoteHost, QStringLiteral("edited"));
    QCOMPARE(f.records.links[1].RemoteHost, QStringLiteral("YourFTPserver")); // nothing stored

    f.pages.open(SetupPages::MailTab, 5);
    f.pages.fields.mailbox.POPServer = QStringLiteral("edited");
    f.pages.next();
    QCOMPARE(f.pages.slot(), 5);
    QCOMPARE(f.records.mailboxes[5].POPServer, QStringLiteral("YourPOPserver"));
}

void TestSetupPages::nextStoresAndLoadsTheNextSlot()
{
    PagesFixture f;
    f.records.links[3].RemoteHost = QStringLiteral("three");
    f.records.mailboxes[3].POPServer = QStringLiteral("pop-three");
    f.pages.open(SetupPages::ConnectionTab, 2);
    f.pages.fields.link.RemoteHost = QStringLiteral("two");
    f.pages.fields.mailbox.POPServer = QStringLiteral("pop-two");
    f.pages.next();
    QCOMPARE(f.pages.slot(), 3);
    QCOMPARE(f.pages.fields.POPCurrentBox, 3);
    QCOMPARE(f.records.links[2].RemoteHost, QStringLiteral("two"));
    QCOMPARE(f.records.mailboxes[2].POPServer, QStringLiteral("pop-two"));
    QCOMPARE(f.pages.fields.link.RemoteHost, QStringLiteral("three"));
    QCOMPARE(f.pages.fields.mailbox.POPServer, QStringLiteral("pop-three"));

    f.pages.prev();
    f.pages.prev();
    QCOMPARE(f.pages.slot(), 1);
    QCOMPARE(f.records.links[3].RemoteHost, QStringLiteral("three"));
    QCOMPARE(f.pages.fields.link.RemoteHost, QStringLiteral("YourFTPserver"));
}

void TestSetupPages::cancelAfterNextKeepsWhatNextStored()
{
    PagesFixture f;
    f.pages.open(SetupPages::ConnectionTab, 1);
    f.pages.fields.link.Login = QStringLiteral("kept");
    f.pages.fields.settings.LOGTime = true;
    f.pages.next();
    f.pages.fields.link.Login = QStringLiteral("dropped");
    f.pages.fields.settings.LOGTime = false;
    // Cancel: the dialog closes without a store.
    QCOMPARE(f.records.links[1].Login, QStringLiteral("kept"));
    QCOMPARE(f.records.links[2].Login, QStringLiteral("YourLOGINid"));
    QVERIFY(f.records.settings.LOGTime);
}

void TestSetupPages::reopenDropsUnstoredEdits()
{
    PagesFixture f;
    f.pages.open(SetupPages::ConnectionTab, 2);
    f.pages.fields.link.RemoteHost = QStringLiteral("unstored");
    f.pages.open(SetupPages::MailTab, 2);
    QCOMPARE(f.pages.fields.link.RemoteHost, QStringLiteral("YourFTPserver"));
    QCOMPARE(f.records.links[2].RemoteHost, QStringLiteral("YourFTPserver"));
    QCOMPARE(f.pages.tab(), 2);
}

void TestSetupPages::okStoresAndRearmsTheMailCountdown()
{
    PagesFixture f;
    f.model().setText(Control::MailCheckInterval, QStringLiteral("3"));
    QVERIFY(!f.scheduler.timer("TimerMailCheck").isActive());
    f.pages.open(SetupPages::MailTab, 1);
    f.pages.fields.mailbox.POPActive = true;
    f.pages.StoreConfig(); // a store alone leaves the countdown
    QVERIFY(!f.scheduler.timer("TimerMailCheck").isActive());
    f.pages.ok();
    QVERIFY(f.scheduler.timer("TimerMailCheck").isActive());
    QCOMPARE(f.scheduler.timer("TimerMailCheck").interval(), 60000);
    QCOMPARE(f.model().text(Control::NextPOPcheck), QStringLiteral("3"));
    QVERIFY(f.model().isVisible(Control::NextPOPcheck));

    f.pages.open(SetupPages::MailTab, 1);
    f.pages.fields.mailbox.POPActive = false;
    f.pages.ok();
    QVERIFY(!f.scheduler.timer("TimerMailCheck").isActive());
    QVERIFY(!f.model().isVisible(Control::NextPOPcheck));
}

void TestSetupPages::waitsAreTestedAfterAStore()
{
    PagesFixture f;
    bool resumed = false;
    f.tracker->setupContext().feature.waits.until([&] { return f.records.settings.LOGLink; }, [&] { resumed = true; });
    f.pages.open(SetupPages::OptionsTab, 1);
    QVERIFY(!resumed);
    f.pages.fields.settings.LOGLink = true;
    f.pages.StoreConfig();
    QVERIFY(resumed);
}

void TestSetupPages::readConfigurationDoesNotRefreshThePages()
{
    PagesFixture f("NTPServer=from.file;");
    f.pages.open(SetupPages::TimeTab, 1);
    f.pages.fields.settings.NTPServer = QStringLiteral("from.dialog");
    f.tracker->execute(Command::ReadConfiguration);
    QCOMPARE(f.pages.fields.settings.NTPServer, QStringLiteral("from.dialog"));
    f.tracker->execute(Command::SaveConfiguration);
    QVERIFY(f.readFile(QStringLiteral("Kestrix.INI")).contains("NTPServer=from.file;"));
    f.pages.ok();
    QCOMPARE(f.records.settings.NTPServer, QStringLiteral("from.dialog"));
}

void TestSetupPages::prevNextShownOnLinkAndMailTabsOnly_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("shown");
    // Only the Connection and e-mail pages belong to a slot; the other two hold options that exist
    // once, so there is nothing to step through.
    QTest::newRow("Options") << 0 << false;
    QTest::newRow("Connection") << 1 << true;
    QTest::newRow("e-mail") << 2 << true;
    QTest::newRow("Time") << 3 << false;
}

void TestSetupPages::prevNextShownOnLinkAndMailTabsOnly()
{
    QFETCH(int, tab);
    QFETCH(bool, shown);
    QCOMPARE(SetupPages::prevNextShown(tab), shown);
}

void TestSetupPages::activeCaptionColour()
{
    QCOMPARE(SetupPages::activeCaptionColour(true), Colour(0x0000FFFF));
    QCOMPARE(SetupPages::activeCaptionColour(false), Colour(0x00000000));
}

void TestSetupPages::utcOffsetFocusCheck_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("whole") << "420" << "420";
    QTest::newRow("negative") << "-60" << "-60";
    // The check keeps a fraction as it is. Rounding happens only in the store, where 5.5 becomes
    // 6.
    QTest::newRow("fraction") << "5.5" << "5.5";
    // The text is replaced by the number that was understood, which drops trailing words, leading
    // blanks and zeros, and turns text without a number into "0".
    QTest::newRow("trailing text") << "120 minutes" << "120";
    QTest::newRow("leading blanks and zeros") << "  0060" << "60";
    QTest::newRow("empty") << "" << "0";
    QTest::newRow("not a number") << "east" << "0";
    QTest::newRow("minus zero") << "-0" << "0";
}

void TestSetupPages::utcOffsetFocusCheck()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QCOMPARE(SetupPages::checkedUtcOffset(typed), shown);
}

void TestSetupPages::retryCountFocusCheck_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // Unlike the offset check, this one returns the typed text untouched as long as its number is
    // within 0 to 99. Text without a number stays as well; only the store turns it into 0.
    QTest::newRow("in range stays as typed") << "5 times" << "5 times";
    QTest::newRow("above") << "150" << "99";
    QTest::newRow("below") << "-3" << "0";
    QTest::newRow("limits") << "99" << "99";
    QTest::newRow("not a number stays") << "x" << "x";
    // The value is compared before any rounding: 99.2 is above 99 and is replaced. Rounded first
    // it would count as 99, and the box would keep "99.2".
    QTest::newRow("just above") << "99.2" << "99";
}

void TestSetupPages::retryCountFocusCheck()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QCOMPARE(SetupPages::checkedRetryCount(typed), shown);
}

void TestSetupPages::notifySoundPlaysThroughTheTrackersPlayer()
{
    PagesFixture f;
    f.pages.open(SetupPages::MailTab, 3);
    f.pages.fields.mailbox.POPNotifySound = QStringLiteral("/sounds/new.wav");
    f.pages.playNotifySound();
    QCOMPARE(f.sound.played, QStringList{QStringLiteral("/sounds/new.wav")});
    QCOMPARE(f.records.mailboxes[3].POPNotifySound, QStringLiteral("yougotmail.wav")); // playing stores nothing
}

void TestSetupPages::browseButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("mustExist");
    // The last column says whether the chosen file has to exist. Only the local file may be one
    // that is not there yet.
    QTest::newRow("template") << "template" << "Kestrix Select Template"
                              << "All Files(*.*)|*.*|HTM files (*.htm)|*.htm" << true;
    QTest::newRow("local file") << "local" << "Kestrix Select Local File"
                                << "All Files(*.*)|*.*|HTM files (*.htm)|*.htm" << false;
    QTest::newRow("notify sound") << "sound" << "Kestrix Select Notify Sound File"
                                  << "All Files(*.*)|*.*|WAV files (*.wav)|*.wav" << true;
}

void TestSetupPages::browseButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, title);
    QFETCH(QString, filter);
    QFETCH(bool, mustExist);
    PagesFixture f;
    f.pages.open(SetupPages::ConnectionTab, 1);
    SetupPageFields &p = f.pages.fields;
    QString &field = button == QLatin1String("template") ? p.link.Template
                     : button == QLatin1String("local")  ? p.link.LocalFile
                                                         : p.mailbox.POPNotifySound;
    auto browse = [&] {
        if (button == QLatin1String("template"))
            f.pages.browseTemplate();
        else if (button == QLatin1String("local"))
            f.pages.browseLocalFile();
        else
            f.pages.browseNotifySound();
    };
    field = QStringLiteral("typed.name");
    f.files.answers = {std::nullopt, QStringLiteral("/home/me/chosen.file")};

    browse(); // cancelled
    QCOMPARE(field, QStringLiteral("typed.name"));
    browse();
    QCOMPARE(field, QStringLiteral("/home/me/chosen.file"));

    QCOMPARE(f.files.requests.size(), std::size_t(2));
    const FileOpenRequest &r = f.files.requests.front();
    QCOMPARE(r.title, title);
    QCOMPARE(r.filter, filter);
    QCOMPARE(r.filterIndex, 2);
    QCOMPARE(r.initialName, QStringLiteral("typed.name"));
    QCOMPARE(r.fileMustExist, mustExist);
    // Choosing fills the page only; the records wait for a store.
    QCOMPARE(f.records.links[1].Template, QStringLiteral("Kestrix_.htm"));
    QCOMPARE(f.records.links[1].LocalFile, QStringLiteral("Kestrix.htm"));
    QCOMPARE(f.records.mailboxes[1].POPNotifySound, QStringLiteral("yougotmail.wav"));
}

void TestSetupPages::centredOverTheMainWindow_data()
{
    QTest::addColumn<QRect>("main");
    QTest::addColumn<QSize>("dialog");
    QTest::addColumn<QPoint>("topLeft");
    // Centre on centre: 300 + 300/2 - 500/2 = 200 across and 200 + 400/2 - 440/2 = 180 down.
    QTest::newRow("larger dialog") << QRect(300, 200, 300, 400) << QSize(500, 440) << QPoint(200, 180);
    QTest::newRow("smaller dialog") << QRect(100, 100, 400, 400) << QSize(200, 100) << QPoint(200, 250);
    // Centring would give 160 - 300 = -140 and 105 - 250 = -145. Both are raised to 0, which keeps
    // the dialog's title bar reachable.
    QTest::newRow("clipped to the origin") << QRect(10, 5, 300, 200) << QSize(600, 500) << QPoint(0, 0);
}

void TestSetupPages::centredOverTheMainWindow()
{
    QFETCH(QRect, main);
    QFETCH(QSize, dialog);
    QFETCH(QPoint, topLeft);
    QCOMPARE(SetupPages::centredOver(main, dialog), topLeft);
}

// Runs with a QCoreApplication, so no display is needed. The .moc file is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSetupPages)
#include "tst_setuppages.moc"
