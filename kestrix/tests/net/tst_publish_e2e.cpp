/*
 * Drives a tracker through online, offline and failing publish runs and compares what comes out in
 * three places: the files in the server's account folders, the status controls of the model, and
 * the event log. One tracker is built in initTestCase and shared by the tests, except that the
 * NetworkManager and 8-bit tests build one of their own. A test changes the shared records,
 * executes a command and lets the event loop run until gLink is back at 0 or the status shows an
 * error. After a failure the run can still hold its link, so a test or cleanup aborts it before
 * the next command.
 */
#include "PeerInfo.h"
#include "../dbus/MockSystemBus.h"
#include "../fakes/LoggedEvents.h"
#include "ScriptedServer.h"

#include "app/NetworkComponents.h"
#include "config/ConfigFile.h"
#include "core/Clock.h"
#include "core/NetworkManagerDialUp.h"
#include "fakes/WatchedQtScheduler.h"
#include "tracker/Tracker.h"
#include "feedback/EventLog.h"
#include "publish/PageRenderer.h"
#include "publish/PublishRun.h"

#include <QJsonArray>
#include <QProcess>
#include <QtTest>

// Publishing in real time through the real FTP client to a real vsftpd with
// two accounts: the whole road from ONline to the pages on the server.
class TestPublishEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in the order they are declared here, and calls cleanup after
    // each test and after each data row of one.
    void initTestCase();
    void cleanup();
    void onlineRunPublishesBothPages();
    void probeUnderNetworkManagerFindsTheLine();
    void stateLinesOncePerChange();
    void failureBeforeLogonKeepsItsReason_data();
    void failureBeforeLogonKeepsItsReason();
    void refusedPutShowsItsReason();
    void eightBitFilesSurviveStartRunAndExit();
    void folderHoldsWhatFtpUploads();
    void folderFailureSaysWhy_data();
    void folderFailureSaysWhy();
    // Stops the server: the last one.
    void stoppedServerEndsInFtpError();

private:
    void startTracker();
    QByteArray serverFile(int account, const QString &name) const;

    // Its "accounts" array gives user, password and root for each account, the root being the
    // local folder in which an uploaded file can be read back.
    PeerInfo m_peer;
    QTemporaryDir m_dir;
    QString m_previousDirectory;
    // The scheduler, the clock and the records are handed to the tracker and used by it later, so
    // they are declared before it: members are destroyed in reverse order, and the tracker goes
    // first.
    std::unique_ptr<WatchedQtScheduler> m_scheduler;
    std::unique_ptr<SystemClock> m_clock;
    // Shared with the tracker: a test changes a link or a setting here, and the next command works
    // with the changed value.
    TrackerRecords m_records;
    std::unique_ptr<Tracker> m_tracker;
    // The tracker's component, kept for a look at it.
    FtpClient *m_ftp = nullptr;
};

// The current directory moves to the temporary folder before the tracker starts, because
// templates, local pages and the log are named by relative paths and would otherwise land where
// the test was started.
void TestPublishEndToEnd::initTestCase()
{
    m_peer = PeerInfo::load(QStringLiteral("vsftpd-accounts"));
    QVERIFY2(m_peer.isValid(), qPrintable(m_peer.error));
    QVERIFY(QDir::setCurrent(m_dir.path()));
    startTracker();
}

// Builds the shared tracker and gives it two FTP links to the same server, one per account. Both
// use the remote name index.htm, so the separate accounts are what keeps one page from overwriting
// the other.
void TestPublishEndToEnd::startTracker()
{
    m_scheduler = std::make_unique<WatchedQtScheduler>();
    m_clock = std::make_unique<SystemClock>();
    m_records = TrackerRecords();
    Components components = makeNetworkComponents();
    // Taken before the components are moved into the tracker; after the move this unique_ptr is
    // empty. The tracker owns the client, so the raw pointer is good only while the tracker lives.
    m_ftp = components.ftp.get();
    m_tracker = std::make_unique<Tracker>(*m_scheduler, *m_clock, m_records, std::move(components), Tracker::Options{});
    m_tracker->StartTracker();
    // The address is given below; the probe rests as if it held its line.
    m_scheduler->timer("TimerReconnect").stop();
    m_tracker->model.setText(Control::LocalHost, QStringLiteral("203.0.113.9"));
    // Ten seconds per step. Other tests count on this number: the failure tests wait 8 s, less
    // than the time-out, so the error they see comes from the failure itself, and the stopped
    // server test measures the time-out.
    m_tracker->model.setText(Control::LogonTimeout, QStringLiteral("10"));
    const QJsonArray accounts = m_peer.values.value(QStringLiteral("accounts")).toArray();
    // Links count from 1 and accounts from 0, so link 1 logs on with account 0 and link 2 with
    // account 1.
    for (int n = 1; n <= 2; ++n) {
        const QJsonObject account = accounts.at(n - 1).toObject();
        LinkProfile &link = m_records.links[n];
        link.Active = true;
        link.RemoteHost = m_peer.hostPort();
        link.Login = account.value(QStringLiteral("user")).toString();
        link.Password = account.value(QStringLiteral("password")).toString();
        link.Template = QStringLiteral("template%1.htm").arg(n);
        link.LocalFile = QStringLiteral("page%1.htm").arg(n);
        link.RemoteFile = QStringLiteral("index.htm");
        // Opened inside the loop so that the destructor closes the file and flushes its bytes
        // before a run reads the template.
        QFile t(link.Template);
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("<p>Link " + QByteArray::number(n) + ": NOT.ON.LINE.NOW since <$DateTime></p>\r\n");
    }
}

// Undoes what the tests change in the shared records, also when a test stopped early at a failed
// check. Templates are not written again here, so a test that replaces them has to restore them
// itself.
void TestPublishEndToEnd::cleanup()
{
    // Back to the two links on the server of the accounts, nothing running.
    if (m_tracker->publish().state().gLink != 0)
        m_tracker->execute(Command::Abort);
    m_records.settings.LOGLink = false;
    m_records.settings.LOGMail = false;
    for (int n = 1; n <= 2; ++n) {
        m_records.links[n].Active = true;
        m_records.links[n].RemoteHost = m_peer.hostPort();
        m_records.links[n].RemoteFile = QStringLiteral("index.htm");
    }
}

// Reads a file from the account's folder on disk, past the FTP client, so an upload is not checked
// with the code that made it. The account counts from 0. A file that can't be opened gives an
// empty array, the same as an empty file.
QByteArray TestPublishEndToEnd::serverFile(int account, const QString &name) const
{
    const QJsonArray accounts = m_peer.values.value(QStringLiteral("accounts")).toArray();
    QFile f(accounts.at(account).toObject().value(QStringLiteral("root")).toString() + QLatin1Char('/') + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestPublishEndToEnd::onlineRunPublishesBothPages()
{
    m_tracker->execute(Command::Online);
    // The run takes up link 1 within execute itself. Without this check the wait below could
    // succeed at once on a run that never began, since gLink is 0 then too.
    QCOMPARE(m_tracker->publish().state().gLink, qint16(1));
    QTRY_VERIFY_WITH_TIMEOUT(m_tracker->publish().state().gLink == 0, 30000);
    QCOMPARE(m_tracker->model.text(Control::Kestrixstatus), QStringLiteral("Online"));
    QCOMPARE(m_records.state.gOldKestrixstate, qint16(1));
    const QString today = QLocale::system().toString(QDate::currentDate(), QLocale::LongFormat);
    for (int n = 1; n <= 2; ++n) {
        const QString page = QString::fromLocal8Bit(serverFile(n - 1, QStringLiteral("index.htm")));
        QVERIFY2(page.startsWith(QStringLiteral("<p>Link %1: 203.0.113.9 since %2 / ").arg(n).arg(today)),
                 qPrintable(page));
        QVERIFY(page.endsWith(QStringLiteral("</p>\r\n")));
        QCOMPARE(m_tracker->model.control(linkBox(n)).picture, Picture::IconON);
    }
    // The run is over before the client has finished its disconnection; waiting here keeps the
    // rest of it out of the next test.
    QTRY_VERIFY(m_ftp->isIdle());
}

void TestPublishEndToEnd::probeUnderNetworkManagerFindsTheLine()
{
    // A machine on Ethernet alone, its NetworkManager on a private bus.
    MockSystemBus bus(QStringLiteral("networkmanager"), {"loopback:lo", "802-3-ethernet:Wired"});
    // A machine that can't run the mock bus skips the test instead of failing it.
    if (!bus.isValid())
        QSKIP(qPrintable(bus.error()));
    Tracker::Options options;
    options.dialUpService = std::make_shared<NetworkManagerDialUp>(bus.connection());
    TrackerRecords records;
    Components components = makeNetworkComponents();
    FtpClient *ftp = components.ftp.get();
    // This tracker has its own records but shares the scheduler and the clock with the suite's.
    // Its reconnect timer is left running, unlike the one in startTracker, because the probe is
    // what is tested.
    Tracker tracker(*m_scheduler, *m_clock, records, std::move(components), options);
    // Default settings, one link whose server is the one the probe holds.
    tracker.StartTracker();
    QVERIFY(!records.settings.DialOnDemand);
    const QJsonObject account = m_peer.values.value(QStringLiteral("accounts")).toArray().at(0).toObject();
    LinkProfile &link = records.links[1];
    link.Active = true;
    link.RemoteHost = m_peer.hostPort();
    link.Login = account.value(QStringLiteral("user")).toString();
    link.Password = account.value(QStringLiteral("password")).toString();
    link.Template = QStringLiteral("template-nm.htm");
    link.LocalFile = QStringLiteral("page-nm.htm");
    link.RemoteFile = QStringLiteral("nm.htm");
    QFile t(link.Template);
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write("<p>NOT.ON.LINE.NOW</p>\r\n");
    // The file object lives to the end of the test, so it is closed by hand; otherwise the
    // template's bytes could still sit in its buffer when the run reads it.
    t.close();

    // The probe holds its line to the link's server...
    QTRY_VERIFY_WITH_TIMEOUT(tracker.model.text(Control::LastUpdate).endsWith(QStringLiteral(" (link#1)")), 10000);
    // The address is the local end of the probe's connection. The server is on this machine, so it
    // is the loopback address, and the page checked below must carry the same one.
    QCOMPARE(tracker.model.text(Control::LocalHost), QStringLiteral("127.0.0.1"));
    // ...so ONline publishes instead of ending in "FTP AutoSense".
    tracker.execute(Command::Online);
    QTRY_VERIFY_WITH_TIMEOUT(tracker.publish().state().gLink == 0, 30000);
    QCOMPARE(tracker.model.text(Control::Kestrixstatus), QStringLiteral("Online"));
    QCOMPARE(serverFile(0, QStringLiteral("nm.htm")), QByteArray("<p>127.0.0.1</p>\r\n"));
    QTRY_VERIFY(ftp->isIdle());
}

// Runs both links with the log switched on and checks the full sequence of connection states, so a
// state that is logged twice, left out or out of order fails the comparison.
void TestPublishEndToEnd::stateLinesOncePerChange()
{
    // The log is removed first, because the lines are compared by position and those of earlier
    // runs would shift them.
    QFile::remove(EventLog::fileName());
    m_records.settings.LOGMail = true;
    m_tracker->execute(Command::Online);
    QTRY_VERIFY_WITH_TIMEOUT(m_tracker->publish().state().gLink == 0, 30000);
    // The end of the run is not the end of the log: the last connection still has to close. One
    // "FTP Base" line per link, two in all, shows that both sequences are complete, and only then
    // is logging switched off.
    QTRY_COMPARE(loggedEvents().filter(QRegularExpression(QStringLiteral("^FTP Base \\|"))).size(), 2);
    m_records.settings.LOGMail = false;

    // Each change of state is logged once, with the state it changed to;
    // each link's connection starts without the reply text of the one
    // before.
    const QStringList lines = loggedEvents().filter(QRegularExpression(QStringLiteral("^FTP (?!error)")));
    const QStringList link = {"Resolving host", "Connecting", "Connected", "Authorization",
                              "Transaction", "Disconnecting", "Disconnected", "Base"};
    QStringList states;
    for (const QString &line : lines)
        states << line.mid(4).section(QStringLiteral(" | "), 0, 0);
    QCOMPARE(states, link + link);
    QCOMPARE(lines.at(0), QStringLiteral("FTP Resolving host | "));
    QCOMPARE(lines.at(1), QStringLiteral("FTP Connecting | "));
    // Each link has eight states, so the second link begins at index 8. Its first two lines must
    // end right after the bar, which they would not if the first link's last reply were still
    // held.
    QCOMPARE(lines.at(8), QStringLiteral("FTP Resolving host | "));
    QCOMPARE(lines.at(9), QStringLiteral("FTP Connecting | "));
}

// The greeting column also selects the kind of server. An empty value, the word "refused" and a
// leading bracket are read by the test as cases; other values are sent by the scripted server as
// they stand.
void TestPublishEndToEnd::failureBeforeLogonKeepsItsReason_data()
{
    QTest::addColumn<QByteArray>("greeting"); // of a scripted server; empty: vsftpd with TLS
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("reason");      // the start of it
    // A reply line with a hyphen after the code says that more lines follow, and the closing "220
    // " line never comes. Each line is short, so the limit on the total has to stop this one, not
    // the limit on a single line.
    QByteArray flood = "220-Welcome\r\n";
    while (flood.size() < 512 * 1024)
        flood += "220-and more and more and more and more and more and more and more\r\n";
    QTest::newRow("overlong greeting") << "220 " + QByteArray(100 * 1024, 'x') + "\r\n"
                                       << ComponentError::ProtocolViolation
                                       << "Server sent an overlong reply line";
    QTest::newRow("flood") << flood << ComponentError::ProtocolViolation
                           << "Server sent too much on the control connection";
    QTest::newRow("service not available") << QByteArray("421 Too many connections\r\n")
                                           << ComponentError::ConnectionLost << "421 Too many connections";
    QTest::newRow("untrusted certificate") << QByteArray() << ComponentError::Tls << "TLS: ";
    // Nothing listens on the server's port: the system's reason is shown.
    QTest::newRow("connection refused") << QByteArray("refused") << ComponentError::ConnectionRefused
                                        << "Connection refused";
    // A host field that names no server is refused before anything is sent.
    QTest::newRow("host field refused") << QByteArray("[::1]junk") << ComponentError::InvalidArgument
                                        << "Invalid port in host";
}

// Checks that the first cause of a failure outlives the disconnection that follows it: the same
// text has to stand in panel 3, in the error line and in the last state line of the log.
void TestPublishEndToEnd::failureBeforeLogonKeepsItsReason()
{
    QFETCH(QByteArray, greeting);
    QFETCH(int, number);
    QFETCH(QString, reason);
    ScriptedServer server(greeting, {});
    QString host = server.hostPort();
    if (greeting.startsWith('[')) {
        host = QString::fromLatin1(greeting);
    } else if (greeting == "refused") {
        // Listening for a moment obtains a port number that was free; the server is destroyed at
        // the end of this block, so nothing listens there when the tracker connects.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        host = QStringLiteral("127.0.0.1:%1").arg(closed.serverPort());
    } else if (greeting.isEmpty()) {
        const PeerInfo tls = PeerInfo::load(QStringLiteral("vsftpd-tls"));
        QVERIFY2(tls.isValid(), qPrintable(tls.error));
        // The ftpes scheme asks for TLS on the control connection, and the certificate this server
        // presents is the one that has to be refused.
        host = QStringLiteral("ftpes://") + tls.hostPort();
    }
    QFile::remove(EventLog::fileName());
    m_records.settings.LOGLink = true;
    m_records.settings.LOGMail = true;
    m_records.links[1].RemoteHost = host;
    // With link 2 off, panel 3 and the log can only speak of link 1.
    m_records.links[2].Active = false;

    m_tracker->execute(Command::Online);
    // Panel 1 follows the notice of the closed connection, the last one.
    QTRY_VERIFY_WITH_TIMEOUT(m_ftp->isIdle()
                                 && m_tracker->model.text(Control::StatusPanel1) == QStringLiteral("Disconnected"),
                             8000);
    // Delivers events that are still queued, so that a late notice which would replace the reason
    // or move the run on has happened before the state is read.
    QCoreApplication::sendPostedEvents();
    // The failed link is still held here, because its step has not timed out yet. The abort at the
    // end of the test releases it.
    QCOMPARE(m_tracker->publish().state().gLink, qint16(1));
    QCOMPARE(m_tracker->model.text(Control::Kestrixstatus), QStringLiteral("FTP error"));

    // The reason stays in panel 3 and is in the log.
    const QString panel3 = m_tracker->model.text(Control::StatusPanel3);
    QVERIFY2(panel3.startsWith(reason), qPrintable(panel3));
    const QStringList lines = loggedEvents();
    const QString logged = QStringLiteral("FTP ERROR[%1]%2:").arg(host).arg(number) + panel3;
    QVERIFY2(lines.contains(logged), qPrintable(lines.join(QLatin1Char('\n'))));
    // No "Not waiting" line may appear, whichever way the connection failed.
    QVERIFY2(lines.filter(QStringLiteral("Not waiting")).isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    // A refused host field never connected: there is no disconnection to log.
    if (!greeting.startsWith('['))
        QVERIFY2(lines.last() == QStringLiteral("FTP Disconnected | ") + panel3, qPrintable(lines.join(QLatin1Char('\n'))));

    m_tracker->execute(Command::Abort);
    QCOMPARE(m_tracker->publish().state().gLink, qint16(0));
}

void TestPublishEndToEnd::refusedPutShowsItsReason()
{
    // A link without a remote name: the put is refused as it is asked for.
    QFile::remove(EventLog::fileName());
    m_records.settings.LOGLink = true;
    // The host and the login are good, so the run gets as far as the put before it fails; cleanup
    // gives the name back.
    m_records.links[1].RemoteFile.clear();
    m_records.links[2].Active = false;
    m_tracker->execute(Command::Online);
    QTRY_COMPARE_WITH_TIMEOUT(m_tracker->model.text(Control::Kestrixstatus), QStringLiteral("FTP error"), 8000);
    QCOMPARE(m_tracker->model.text(Control::StatusPanel3),
             QStringLiteral("Remote file name is empty or contains a line break or NUL"));
    QVERIFY(loggedEvents().contains(QStringLiteral("FTP ERROR[%1]%2:").arg(m_peer.hostPort()).arg(ComponentError::InvalidArgument)
                                + m_tracker->model.text(Control::StatusPanel3)));
    m_tracker->execute(Command::Abort);
    QTRY_VERIFY(m_ftp->isIdle());
}

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds one settings line in the form the program writes: iniLine("RetryCount1", "0") gives
// "RetryCount1=0;" and a CR LF. The final comparison is byte for byte, so the semicolon and the
// line ending matter, and so does the order in which the lines are joined.
QByteArray iniLine(const QByteArray &key, const QByteArray &value)
{
    return key + '=' + value + ";\r\n";
}

} // namespace

// A settings file and a template in 8-bit text, as a Latin-1 or
// Windows-1252 editor leaves them, beside UTF-8: after a start, an online
// run and the exit, the settings file is as it was, and the page on the
// server is the template with its markers replaced, byte for byte.
void TestPublishEndToEnd::eightBitFilesSurviveStartRunAndExit()
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // Declared after the temporary folder and therefore run before its destructor, so the process
    // has left the folder by the time it is removed.
    auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

    QByteArray all;
    // The counter is an int because a char could never reach 256. The bytes include NUL, CR and
    // LF, which a text mode or a C string would change or cut off.
    for (int c = 0; c < 256; ++c)
        all.append(char(c));
    QByteArray high;
    for (int c = 0x80; c <= 0xFF; ++c)
        high.append(char(c));
    const QByteArray key = ConfigFile::DefaultScramblingKey;
    // Passwords stand in the file scrambled and then hex-encoded. The same key goes into the
    // tracker's options below, so that the exit writes the same digits again.
    auto hidden = [&](const QByteArray &clear) {
        return ConfigFile::HexEncode(ConfigFile::ScrambleText(clear, key)).toLatin1();
    };
    const QJsonObject account = m_peer.values.value(QStringLiteral("accounts")).toArray().at(0).toObject();
    const QByteArray templateName = "vorl\xc3\xa4ge.htm"; // file names are UTF-8

    // Nothing in the records is set by hand in this test: hosts, time-outs and markers reach the
    // tracker through this file. When editing a literal, mind that a hex escape swallows the hex
    // digits after it, so a letter from a to f right behind one would change the byte.
    const QByteArray ini = "[Kestrix]\r\n" + iniLine("LOGReset", "True") + iniLine("LOGConnection", "True")
        + iniLine("LOGMail", "False") + iniLine("LOGTime", "False") + iniLine("AutoDisconnect", "False")
        + iniLine("StartupState", "0") + iniLine("DialOnDemand", "False") + iniLine("NTPactive", "False")
        + iniLine("NTPServer", "zeit\xe9" + high) + iniLine("AutoSyncStartup", "True")
        + iniLine("AutoSyncOnline", "False") + iniLine("UTCoffset", "420") + iniLine("useRegistryTimeZoneInfo", "True")
        + iniLine("AutoONline", "False") + iniLine("AutoOFFline", "False") + iniLine("AutoTray", "False")
        + iniLine("MailCheckStartup", "False") + iniLine("LogonTimeout", "10") + iniLine("LogoffTimeout", "45\xb0")
        + iniLine("MailCheckInterval", "5")
        // The link that publishes: 8-bit markers.
        + iniLine("Active1", "True") + iniLine("RemoteHost1", m_peer.hostPort().toLatin1())
        + iniLine("Login1", account.value(QStringLiteral("user")).toString().toLatin1())
        + iniLine("Password1", hidden(account.value(QStringLiteral("password")).toString().toLatin1()))
        + iniLine("Template1", templateName) + iniLine("LocalFile1", "seite.htm") + iniLine("RemoteFile1", "bytes.htm")
        + iniLine("IPDummy1", "NOT.ON.LINE.NOW") + iniLine("DateTimeDummy1", "<$Zeit\xe9>")
        + iniLine("HTTPDummy1", "\xabHTTP\xbb") + iniLine("FTPDummy1", "FTP\xdf") + iniLine("AutoHTTP1", "True")
        + iniLine("AutoFTP1", "True") + iniLine("RetryImmediate1", "False") + iniLine("RetryCount1", "0")
        // A link and a mailbox that only pass through: every byte.
        + iniLine("Active2", "False") + iniLine("RemoteHost2", "ftp." + high) + iniLine("Login2", high)
        + iniLine("Password2", hidden("p\xe4ss " + high)) + iniLine("Template2", "t\xe9" + high)
        + iniLine("LocalFile2", "l\xe9" + high) + iniLine("RemoteFile2", "r\xe9" + high)
        + iniLine("IPDummy2", "\xe9" + high) + iniLine("DateTimeDummy2", "<$\xe9>") + iniLine("HTTPDummy2", "\xa0")
        + iniLine("FTPDummy2", "\xff") + iniLine("AutoHTTP2", "False") + iniLine("AutoFTP2", "False")
        + iniLine("RetryImmediate2", "False") + iniLine("RetryCount2", "2") + iniLine("POPActive1", "False")
        + iniLine("POPServer1", "pop." + high) + iniLine("POPLogin1", "j\xfcrgen")
        + iniLine("POPPassword1", hidden(high + "\xc3\xa9")) + iniLine("POPNotifySound1", "pi\xf1g.wav")
        + iniLine("POPNotify1", "True");
    // The second paragraph holds a word in Latin-1 and again in UTF-8, then two sequences that are
    // not well-formed UTF-8. A decoder that replaces bad sequences would change them on the way
    // through.
    const QByteArray head = "<p>" + all + "</p>\r\n<p>\xe9t\xe9 \xc3\xa9t\xc3\xa9 \xed\xb3\xa9 \xc0\xaf</p>\r\n";
    const QByteArray templateBytes = head
        + "<p>NOT.ON.LINE.NOW \xe9NOT.ON.LINE.NOW \xc3\xa9NOT.ON.LINE.NOW \xd7NOT.ON.LINE.NOW\xf7</p>\r\n"
          "<p>x\xabHTTP\xbby FTP\xdf\xff FTP\xdf.</p>\r\n";
    const QByteArray address = "203.0.113.9";
    // A marker is replaced only where no letter adjoins a letter at its edge. After a space or
    // byte D7, a sign in Latin-1, the address goes in; after E9 or its UTF-8 pair C3 A9, a letter,
    // the marker stays. The HTTP marker has quotation marks at its edges and is replaced even
    // between x and y. The FTP marker ends in a letter, so it stays before FF and is replaced
    // before a full stop.
    const QByteArray page = head + "<p>" + address + " \xe9NOT.ON.LINE.NOW \xc3\xa9NOT.ON.LINE.NOW \xd7" + address
        + "\xf7</p>\r\n<p>x" + PageRenderer::httpLink(QString::fromLatin1(address)).toLatin1() + "y FTP\xdf\xff "
        + PageRenderer::ftpLink(QString::fromLatin1(address)).toLatin1() + ".</p>\r\n";
    // The name is wrapped in QByteArray because the braced list needs pairs of one type. Each file
    // is closed at the end of its pass, before the tracker reads it.
    for (const auto &[name, bytes] :
         {std::pair{QByteArray("Kestrix.INI"), ini}, std::pair{templateName, templateBytes}}) {
        QFile f(QFile::decodeName(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }

    Tracker::Options options;
    options.scramblingKey = key;
    // A tracker of its own beside the suite's, on a scheduler of its own.
    WatchedQtScheduler scheduler;
    TrackerRecords records;
    Components components = makeNetworkComponents();
    FtpClient *ftp = components.ftp.get();
    auto tracker = std::make_unique<Tracker>(scheduler, *m_clock, records, std::move(components), options);
    tracker->StartTracker();
    scheduler.timer("TimerReconnect").stop();
    tracker->model.setText(Control::LocalHost, QString::fromLatin1(address));
    tracker->execute(Command::Online);
    QTRY_VERIFY_WITH_TIMEOUT(tracker->publish().state().gLink == 0, 30000);
    QCOMPARE(tracker->model.text(Control::Kestrixstatus), QStringLiteral("Online"));
    QTRY_VERIFY(ftp->isIdle());
    // The spy is connected before the close is requested, so the signal is counted even if it
    // comes straight away.
    QSignalSpy exited(tracker.get(), &Tracker::exited);
    QVERIFY(tracker->requestClose());
    QTRY_COMPARE(exited.count(), 1);
    // The files are compared once the tracker is gone, when it can write nothing more. The ftp
    // pointer dangles from here on.
    tracker.reset();

    // The local copy and the upload must both equal the expected page, so a difference shows
    // whether the rendering or the transfer caused it.
    QCOMPARE(readFile(QStringLiteral("seite.htm")), page);
    QCOMPARE(serverFile(0, QStringLiteral("bytes.htm")), page);
    QCOMPARE(readFile(QStringLiteral("Kestrix.INI")), ini);
    QCOMPARE(readFile(QFile::decodeName(templateName)), templateBytes);
    QVERIFY(readFile(QStringLiteral("Kestrix.LOG")).contains(": Template  :" + templateName + "\r\n"));
}

void TestPublishEndToEnd::stoppedServerEndsInFtpError()
{
    QProcess stop;
    stop.start(QStringLiteral("/usr/bin/python3"),
               {qEnvironmentVariable("KX_PEERS_PY"), QStringLiteral("stop"), QStringLiteral("vsftpd-accounts"),
                qEnvironmentVariable("KX_NET_PEERS")});
    // False as well when the interpreter could not be started, so the test does not go on with a
    // server that is still running.
    QVERIFY(stop.waitForFinished(30000));
    QCOMPARE(stop.exitCode(), 0);

    m_records.links[2].Active = false;
    QElapsedTimer elapsed;
    elapsed.start();
    m_tracker->execute(Command::Online);
    // No abort is used here: the run has to end by itself when the step's time runs out, and gLink
    // returns to 0 then.
    QTRY_VERIFY_WITH_TIMEOUT(m_tracker->publish().state().gLink == 0, 30000);
    // The refused connection shows at once; the step's 10 s time-out ends it.
    QCOMPARE(m_tracker->model.text(Control::Kestrixstatus), QStringLiteral("FTP error"));
    QCOMPARE(m_records.state.gOldKestrixstate, qint16(14));
    QCOMPARE(m_tracker->model.control(linkBox(1)).picture, Picture::IconERROR);
    // The bound is the logon time-out of 10 s set in startTracker plus 2 s of slack, so a second
    // attempt or a longer wait would fail.
    QVERIFY2(elapsed.elapsed() < 10000 + 2000, qPrintable(QString::number(elapsed.elapsed())));
}


// A folder link beside an FTP link with the same template: the folder holds
// byte for byte what vsftpd received, online and offline.
void TestPublishEndToEnd::folderHoldsWhatFtpUploads()
{
    QTemporaryDir site;
    QVERIFY(site.isValid());
    QByteArray all;
    // Begins at 1, so NUL is left out. There is no date marker in this template either, as the two
    // links are rendered one after the other and their times could differ.
    for (int c = 1; c < 256; ++c)
        all.append(char(c));
    const QByteArray templateBytes = "<p>" + all + "</p>\r\n<p>NOT.ON.LINE.NOW \xe9t\xe9</p>\n";
    for (int n = 1; n <= 2; ++n) {
        QFile t(m_records.links[n].Template);
        QVERIFY(t.open(QIODevice::WriteOnly | QIODevice::Truncate));
        t.write(templateBytes);
    }
    m_records.links[2].RemoteHost = QStringLiteral("file://") + site.path();
    m_records.links[2].RemoteFile = QStringLiteral("kestrix.htm");
    // cleanup does not touch the templates, so the guard writes back the text from startTracker,
    // also after a failed check.
    auto restore = qScopeGuard([&] {
        for (int n = 1; n <= 2; ++n) {
            QFile t(m_records.links[n].Template);
            if (t.open(QIODevice::WriteOnly | QIODevice::Truncate))
                t.write("<p>Link " + QByteArray::number(n) + ": NOT.ON.LINE.NOW since <$DateTime></p>\r\n");
        }
    });
    const auto folderPage = [&] {
        QFile f(site.filePath(QStringLiteral("kestrix.htm")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The offline run comes second and writes over the files of the online run, so its checks also
    // show that an existing page is replaced in both places.
    for (const Command command : {Command::Online, Command::Offline}) {
        m_tracker->execute(command);
        QTRY_VERIFY_WITH_TIMEOUT(m_tracker->publish().state().gLink == 0, 30000);
        QCOMPARE(m_tracker->model.text(Control::Kestrixstatus),
                 command == Command::Online ? QStringLiteral("Online") : QStringLiteral("Offline"));
        const QByteArray uploaded = serverFile(0, QStringLiteral("index.htm"));
        QVERIFY(!uploaded.isEmpty());
        QCOMPARE(folderPage(), uploaded);
        // The address must be in the page after the online run and must be gone after the offline
        // run.
        QCOMPARE(uploaded.contains("203.0.113.9"), command == Command::Online);
        QCOMPARE(m_tracker->model.control(linkBox(2)).picture,
                 command == Command::Online ? Picture::IconON : Picture::IconOFF);
        QTRY_VERIFY(m_ftp->isIdle());
    }
    // Hidden files are listed too, so a temporary file left beside the page would be noticed.
    QCOMPARE(QDir(site.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kestrix.htm"});
}

void TestPublishEndToEnd::folderFailureSaysWhy_data()
{
    QTest::addColumn<QString>("folder"); // under a temporary folder
    QTest::addColumn<QString>("remote");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("reason"); // after the folder's path
    QTest::newRow("missing folder") << "missing" << "index.htm" << ComponentError::HostNotFound
                                    << "/missing: No such file or directory";
    QTest::newRow("name outside the folder") << "" << "../index.htm" << ComponentError::InvalidArgument
                                             << "the remote name must be a file name inside the folder: ../index.htm";
}

void TestPublishEndToEnd::folderFailureSaysWhy()
{
    QFETCH(QString, folder);
    QFETCH(QString, remote);
    QFETCH(int, number);
    QFETCH(QString, reason);
    QTemporaryDir base;
    // The two rows build their text differently. For "missing" the link points at that name below
    // the temporary folder, and the reason is appended to the folder's path; for an empty name the
    // link points at the folder itself, and the reason is the whole message.
    const QString path = folder.isEmpty() ? base.path() : base.filePath(folder);
    QFile::remove(EventLog::fileName());
    m_records.settings.LOGLink = true;
    m_records.links[1].Active = false;
    m_records.links[2].RemoteHost = QStringLiteral("file://") + path;
    m_records.links[2].RemoteFile = remote;
    auto restore = qScopeGuard([&] { m_records.links[1].Active = true; });

    m_tracker->execute(Command::Online);
    QTRY_VERIFY_WITH_TIMEOUT(m_tracker->model.text(Control::Kestrixstatus) == QStringLiteral("FTP error"), 8000);
    const QString expected = folder.isEmpty() ? reason : base.path() + reason;
    // Panel 3 names the kind; the log line names it as FTP's does.
    QCOMPARE(m_tracker->model.text(Control::StatusPanel3), QStringLiteral("folder: ") + expected);
    const QStringList lines = loggedEvents();
    const QString logged = QStringLiteral("folder ERROR[file://%1]%2:%3").arg(path).arg(number).arg(expected);
    QVERIFY2(lines.contains(logged), qPrintable(logged + QLatin1String("\nnot in\n") + lines.join(QLatin1Char('\n'))));
    // A refused link must leave nothing behind, under a temporary name or any other.
    QVERIFY(QDir(base.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    m_tracker->execute(Command::Abort);
    QTRY_VERIFY(m_ftp->isIdle());
}

// The guiless main creates a QCoreApplication, which has the event loop the sockets and timers
// need and works without a display.
QTEST_GUILESS_MAIN(TestPublishEndToEnd)
#include "tst_publish_e2e.moc"
