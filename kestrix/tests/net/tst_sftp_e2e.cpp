// Publishing over SFTP through the tracker: the program's own components
// (makeNetworkComponents), a link to vsftpd and a link to sshd with the
// same template, the online run and the offline run of the exit.

#include "PeerInfo.h"
#include "../fakes/LoggedEvents.h"

#include "app/NetworkComponents.h"
#include "core/Clock.h"
#include "core/net/KnownHosts.h"
#include "fakes/WatchedQtScheduler.h"
#include "feedback/EventLog.h"
#include "publish/PublishRun.h"
#include "tracker/Tracker.h"

#include <QProcess>
#include <QtTest>

namespace {

// A file that can't be opened gives a marker instead of an empty array, so a missing file is told
// apart from an empty one; trustHostCommand relies on that to check that no known_hosts was
// created.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

// The tests share one tracker and run in declaration order. The last one closes the tracker, so a
// test that needs it has to stand before that one. There is no cleanup slot, so each test restores
// the records it changes.
class TestSftpEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void unknownHostKeyShowsItsFingerprint();
    void trustHostCommand_data();
    void trustHostCommand();
    void sftpPageIsTheFtpPageOnlineAndAtExit();

private:
    void trustHost(bool trusted);

    PeerInfo m_ftpPeer;
    PeerInfo m_sshPeer;
    QTemporaryDir m_dir;
    // Serves as HOME, so that keys and known hosts come from here and the files of the user who
    // runs the test are neither read nor changed.
    QTemporaryDir m_home;
    SystemClock m_clock;
    WatchedQtScheduler m_scheduler;
    TrackerRecords m_records;
    std::unique_ptr<Tracker> m_tracker;
    FtpClient *m_ftp = nullptr;
};

void TestSftpEndToEnd::initTestCase()
{
    m_ftpPeer = PeerInfo::load(QStringLiteral("vsftpd"));
    QVERIFY2(m_ftpPeer.isValid(), qPrintable(m_ftpPeer.error));
    m_sshPeer = PeerInfo::load(QStringLiteral("sshd-e2e"));
    QVERIFY2(m_sshPeer.isValid(), qPrintable(m_sshPeer.error));
    QVERIFY(QDir::setCurrent(m_dir.path()));
    // Set before the first question to KnownHosts, whose paths are used just below, and before the
    // tracker exists.
    qputenv("HOME", m_home.path().toUtf8());
    // Without the socket no running ssh-agent can offer its keys, so the logon depends on the key
    // file copied below.
    qunsetenv("SSH_AUTH_SOCK");
    QVERIFY(QDir().mkpath(KnownHosts::sshDirectory()));
    QVERIFY(QFile::copy(m_sshPeer.text("client_key"), KnownHosts::sshDirectory() + QStringLiteral("/id_ed25519")));

    Components components = makeNetworkComponents();
    m_ftp = components.ftp.get();
    m_tracker = std::make_unique<Tracker>(m_scheduler, m_clock, m_records, std::move(components), Tracker::Options{});
    m_tracker->StartTracker();
    // The address is given; the probe rests as if it held its line.
    m_scheduler.timer("TimerReconnect").stop();
    m_tracker->model.setText(Control::LocalHost, QStringLiteral("203.0.113.9"));
    m_tracker->model.setText(Control::LogonTimeout, QStringLiteral("10"));
    m_tracker->model.setText(Control::LogoffTimeout, QStringLiteral("10"));

    // One template for both links, every byte value in it; no date, so
    // the two renderings are the same bytes.
    QByteArray templateBytes = "<p>NOT.ON.LINE.NOW</p>\r\n<pre>";
    for (int c = 0; c < 256; ++c)
        templateBytes.append(char(c));
    templateBytes += "</pre>\r\n";
    QFile t(QStringLiteral("template.htm"));
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write(templateBytes);
    // The file object lives on to the end of the function, so the close makes sure that the whole
    // template is on disk.
    t.close();
    for (int n = 1; n <= 2; ++n) {
        LinkProfile &link = m_records.links[n];
        link.Active = true;
        link.Template = QStringLiteral("template.htm");
        link.LocalFile = QStringLiteral("page%1.htm").arg(n);
        link.RemoteFile = QStringLiteral("index.htm");
    }
    // Link 1 is the FTP link and link 2 the SFTP link; the tests below switch them and read their
    // results by these numbers.
    m_records.links[1].RemoteHost = m_ftpPeer.hostPort();
    m_records.links[1].Login = m_ftpPeer.text("user");
    m_records.links[1].Password = m_ftpPeer.text("password");
    m_records.links[2].RemoteHost = QStringLiteral("sftp://127.0.0.1:%1").arg(m_sshPeer.port());
    m_records.links[2].Login = QStringLiteral("root");
    m_records.links[2].Password.clear(); // the user's key
    m_records.settings.LOGLink = true;
}

// Puts known_hosts into one of two states: absent, or holding just the server's real key. Removing
// the file first makes the outcome independent of earlier tests. The entry is the host in brackets
// with its port, the form OpenSSH uses for a port other than 22, followed by the line of the
// public key file.
void TestSftpEndToEnd::trustHost(bool trusted)
{
    QFile::remove(KnownHosts::filePath());
    if (!trusted)
        return;
    QFile file(KnownHosts::filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[127.0.0.1]:%1 ").arg(m_sshPeer.port()).toUtf8()
               + readFile(m_sshPeer.text("host_key_pub")));
}

// An unknown host key has to stop the run, and the message must carry the fingerprint, so that a
// user can compare it before trusting the host.
void TestSftpEndToEnd::unknownHostKeyShowsItsFingerprint()
{
    trustHost(false);
    QFile::remove(EventLog::fileName());
    // With the FTP link off, the error can only come from the SFTP link. The guard switches it on
    // again for the last test, even if a check fails here.
    m_records.links[1].Active = false;
    auto restore = qScopeGuard([this] { m_records.links[1].Active = true; });
    m_tracker->execute(Command::Online);
    QTRY_VERIFY_WITH_TIMEOUT(m_tracker->model.text(Control::Kestrixstatus) == QStringLiteral("FTP error"), 15000);
    const QString panel3 = m_tracker->model.text(Control::StatusPanel3);
    const QString expected = QStringLiteral("SFTP: the host key of [127.0.0.1]:%1 is not known: %2")
                                 .arg(m_sshPeer.port())
                                 .arg(m_sshPeer.text("fingerprint"));
    QCOMPARE(panel3, expected);
    const QStringList lines = loggedEvents();
    QVERIFY2(lines.contains(QStringLiteral("FTP ERROR[%1]%2:%3")
                                .arg(m_records.links[2].RemoteHost)
                                .arg(ComponentError::ServerRefused)
                                .arg(expected)),
             qPrintable(lines.join(QLatin1Char('\n'))));
    // The failed run still holds its link; the abort ends it so that a later test can start one of
    // its own.
    m_tracker->execute(Command::Abort);
    QTRY_VERIFY(m_ftp->isIdle());
}

// Status 0 means that the host is trusted at the end, and 2 that nothing was changed. No input at
// all counts as a no. A changed key is refused even when the answer is yes, so a new key never
// replaces an old one this way.
void TestSftpEndToEnd::trustHostCommand_data()
{
    QTest::addColumn<QString>("known"); // "none", "other" (a changed key), "good"
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    QTest::addColumn<bool>("trusted"); // the key is in known_hosts afterwards
    QTest::newRow("yes") << "none" << QByteArray("y\n") << 0 << "is added to" << true;
    QTest::newRow("no") << "none" << QByteArray("n\n") << 2 << "nothing was changed" << false;
    QTest::newRow("no answer") << "none" << QByteArray() << 2 << "nothing was changed" << false;
    QTest::newRow("known already") << "good" << QByteArray() << 0 << "is trusted already" << true;
    QTest::newRow("changed key") << "other" << QByteArray("y\n") << 2 << "the host key of 127.0.0.1 has changed"
                                 << false;
}

// kestrix --trust-host: the program itself, on a settings file with the
// SFTP link, the answer on standard input.
void TestSftpEndToEnd::trustHostCommand()
{
    QFETCH(QString, known);
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    QFETCH(QString, said);
    QFETCH(bool, trusted);
    // The program gets a home and a settings folder of its own for each row, so no row sees the
    // known_hosts of another.
    QTemporaryDir home;
    QTemporaryDir config;
    QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/.ssh")));
    const QString knownHosts = home.path() + QStringLiteral("/.ssh/known_hosts");
    const QByteArray name = QStringLiteral("[127.0.0.1]:%1").arg(m_sshPeer.port()).toUtf8();
    QByteArray before;
    // "good" writes the server's real key and "other" a different key for the same host and port.
    // For "none" the array stays empty and no file is made.
    if (known != QLatin1String("none"))
        before = name + ' ' + readFile(m_sshPeer.text(known == QLatin1String("good") ? "host_key_pub" : "other_host_key_pub"));
    if (!before.isEmpty()) {
        QFile f(knownHosts);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    QFile ini(config.path() + QStringLiteral("/Kestrix.INI"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Kestrix]\r\nActive2=True;\r\nRemoteHost2=sftp://127.0.0.1:" + QByteArray::number(m_sshPeer.port())
              + ";\r\n");
    // Closed before the program starts, since buffered bytes would not be visible to another
    // process.
    ini.close();

    QProcess kestrix;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    kestrix.setProcessEnvironment(env);
    kestrix.start(QStringLiteral(KESTRIX_NOX_BINARY),
                  {QStringLiteral("--dir"), config.path(), QStringLiteral("--trust-host"), QStringLiteral("link2")});
    QVERIFY(kestrix.waitForStarted());
    kestrix.write(answer);
    // Closing the channel gives the program an end of file after the answer; in the rows without
    // an answer that is all it gets, and it must not wait for more.
    kestrix.closeWriteChannel();
    QVERIFY(kestrix.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(kestrix.readAllStandardError());
    QCOMPARE(kestrix.exitCode(), status);
    QVERIFY2(err.contains(said), qPrintable(err));
    if (known != QLatin1String("other")) {
        // The fingerprint shown is ssh-keygen's.
        QVERIFY2(QString::fromLocal8Bit(kestrix.readAllStandardOutput()).contains(m_sshPeer.text("fingerprint")),
                 qPrintable(err));
    }

    // OpenSSH's own tool finds the key for the host, or nothing changed.
    QProcess keygen;
    // Looks the host up in the file that the program may have written, so the entry is judged by
    // OpenSSH's reading of the format and not by the program's own.
    keygen.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-F"), QString::fromUtf8(name), QStringLiteral("-f"),
                                                knownHosts});
    QVERIFY(keygen.waitForFinished(30000));
    // A public key file holds the type, the key and a comment with spaces between them, so field 1
    // is the key. In the "changed key" row the tool finds the other key for this host, and the
    // search for the good one fails as it should.
    const QByteArray goodKey = readFile(m_sshPeer.text("host_key_pub")).split(' ').value(1);
    QCOMPARE(keygen.readAllStandardOutput().contains(goodKey), trusted);
    // Where nothing was to change, the file must have its old bytes, or still be absent if there
    // was none.
    if (!trusted)
        QCOMPARE(readFile(knownHosts), before.isEmpty() ? QByteArray("<missing>") : before);
}

// The host key is made known first, as the earlier test leaves known_hosts without it. The FTP
// page serves as the measure: its start is checked against the template, and then the SFTP page
// has to equal it in every byte.
void TestSftpEndToEnd::sftpPageIsTheFtpPageOnlineAndAtExit()
{
    trustHost(true);
    const QString ftpPage = m_ftpPeer.text("root") + QStringLiteral("/index.htm");
    const QString sftpPage = m_sshPeer.text("www") + QStringLiteral("/index.htm");
    m_tracker->execute(Command::Online);
    QTRY_VERIFY_WITH_TIMEOUT(m_tracker->publish().state().gLink == 0, 40000);
    QCOMPARE(m_tracker->model.text(Control::Kestrixstatus), QStringLiteral("Online"));
    const QByteArray online = readFile(ftpPage);
    // Checked before the two pages are compared, because two missing files would compare equal.
    QVERIFY2(online.startsWith("<p>203.0.113.9</p>\r\n<pre>"), online.left(40).constData());
    QCOMPARE(readFile(sftpPage), online);
    QCOMPARE(m_tracker->model.control(linkBox(2)).picture, Picture::IconON);
    QTRY_VERIFY(m_ftp->isIdle());

    // The exit publishes the offline page on both, within its bound.
    m_tracker->model.setChecked(Control::AutoOFFline, true);
    // Connected before the close is requested, so a signal that comes at once is not missed.
    QSignalSpy exited(m_tracker.get(), &Tracker::exited);
    QVERIFY(m_tracker->requestClose());
    QTRY_VERIFY_WITH_TIMEOUT(exited.count() == 1, 40000);
    const QByteArray offline = readFile(ftpPage);
    // The marker is back in place of the address, which shows that the exit wrote a new page and
    // the online one was not simply read again.
    QVERIFY2(offline.startsWith("<p>NOT.ON.LINE.NOW</p>\r\n<pre>"), offline.left(40).constData());
    QCOMPARE(readFile(sftpPage), offline);
}

QTEST_MAIN(TestSftpEndToEnd)
#include "tst_sftp_e2e.moc"
