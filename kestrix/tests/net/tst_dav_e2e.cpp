// Publishing over WebDAV through the tracker, in real time, beside FTP: the
// same template gives the same bytes on vsftpd and on nginx (HTTPS, the
// link's own CA file), the offline page reaches both at the exit, and a
// failure says why as FTP's do.

#include "PeerInfo.h"
#include "../fakes/LoggedEvents.h"

#include "app/NetworkComponents.h"
#include "core/Clock.h"
#include "fakes/WatchedQtScheduler.h"
#include "publish/PublishRun.h"
#include "tracker/Tracker.h"

#include <QJsonArray>
#include <QtTest>

class TestDavEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void sameBytesAsFtpAndOfflineAtExit();
    void failureSaysWhy_data();
    void failureSaysWhy();

private:
    static QByteArray readFile(const QString &path);
    void setLink(int n, const QString &host, const QString &user, const QString &password, const QString &remote);
    void runOnline();

    PeerInfo m_ftpPeer;
    PeerInfo m_nginx;
    PeerInfo m_script;
    QTemporaryDir m_dir;
    QString m_previousDirectory;
    std::unique_ptr<WatchedQtScheduler> m_scheduler;
    std::unique_ptr<SystemClock> m_clock;
    TrackerRecords m_records;
    std::unique_ptr<Tracker> m_tracker;
    FtpClient *m_ftp = nullptr;
};

void TestDavEndToEnd::initTestCase()
{
    // Plain vsftpd: the accounts' server is stopped by a test beside this one.
    m_ftpPeer = PeerInfo::load(QStringLiteral("vsftpd"));
    QVERIFY2(m_ftpPeer.isValid(), qPrintable(m_ftpPeer.error));
    m_nginx = PeerInfo::load(QStringLiteral("nginx-dav"));
    QVERIFY2(m_nginx.isValid(), qPrintable(m_nginx.error));
    m_script = PeerInfo::load(QStringLiteral("davscript"));
    QVERIFY2(m_script.isValid(), qPrintable(m_script.error));
    QVERIFY(m_dir.isValid());
    m_previousDirectory = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    QFile t(QStringLiteral("template.htm"));
    QVERIFY(t.open(QIODevice::WriteOnly));
    // No time marker: each link renders its own page, a second apart.
    t.write("<p>\xe9t\xe9 NOT.ON.LINE.NOW, FTP Server NOT available</p>\r\n");
}

QByteArray TestDavEndToEnd::readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestDavEndToEnd::init()
{
    m_scheduler = std::make_unique<WatchedQtScheduler>();
    m_clock = std::make_unique<SystemClock>();
    m_records = TrackerRecords();
    Components components = makeNetworkComponents();
    m_ftp = components.ftp.get();
    m_tracker = std::make_unique<Tracker>(*m_scheduler, *m_clock, m_records, std::move(components), Tracker::Options{});
    m_tracker->StartTracker();
    // The address is given below; the probe rests as if it held its line.
    m_scheduler->timer("TimerReconnect").stop();
    m_tracker->model.setText(Control::LocalHost, QStringLiteral("203.0.113.9"));
    m_tracker->model.setText(Control::LogonTimeout, QStringLiteral("10"));
    m_tracker->model.setText(Control::LogoffTimeout, QStringLiteral("10"));
    m_records.settings.LOGLink = true;
    QFile::remove(EventLog::fileName());
}

void TestDavEndToEnd::cleanup()
{
    if (m_tracker && m_tracker->publish().state().gLink != 0)
        m_tracker->execute(Command::Abort);
    m_tracker.reset();
}

void TestDavEndToEnd::setLink(int n, const QString &host, const QString &user, const QString &password,
                              const QString &remote)
{
    LinkProfile &link = m_records.links[n];
    link.Active = true;
    link.RemoteHost = host;
    link.Login = user;
    link.Password = password;
    link.Template = QStringLiteral("template.htm");
    link.LocalFile = QStringLiteral("page%1.htm").arg(n);
    link.RemoteFile = remote;
}

void TestDavEndToEnd::runOnline()
{
    m_tracker->execute(Command::Online);
    QTRY_VERIFY_WITH_TIMEOUT(m_tracker->publish().state().gLink == 0, 60000);
}

void TestDavEndToEnd::sameBytesAsFtpAndOfflineAtExit()
{
    const QString ftpFile = m_ftpPeer.text("root") + QStringLiteral("/e2e.htm");
    const QString davsFile = m_nginx.text("root") + QStringLiteral("/e2e/secure/e2e.htm");
    setLink(1, m_ftpPeer.hostPort(), m_ftpPeer.text("user"), m_ftpPeer.text("password"), QStringLiteral("e2e.htm"));
    setLink(2, QStringLiteral("davs://") + m_nginx.hostPort("tlsPort") + QStringLiteral("/e2e/secure/"),
            m_nginx.text("user"), m_nginx.text("password"), QStringLiteral("e2e.htm"));
    // The link's own CA file: the throw-away CA that signed nginx's certificate.
    m_records.links[2].CAFile = m_nginx.text("ca");

    runOnline();
    QCOMPARE(m_tracker->model.text(Control::Kestrixstatus), QStringLiteral("Online"));
    const QByteArray online = readFile(ftpFile);
    QCOMPARE(online, QByteArray("<p>\xe9t\xe9 203.0.113.9, FTP Server NOT available</p>\r\n"));
    QCOMPARE(readFile(davsFile), online);
    for (int n = 1; n <= 2; ++n)
        QCOMPARE(m_tracker->model.control(linkBox(n)).picture, Picture::IconON);
    // Over HTTPS, no warning about the password.
    QVERIFY(loggedEvents().filter(QStringLiteral("in the clear")).isEmpty());
    QTRY_VERIFY(m_ftp->isIdle());

    // The exit's offline run reaches every kind.
    m_tracker->model.setChecked(Control::AutoOFFline, true);
    QSignalSpy exited(m_tracker.get(), &Tracker::exited);
    QVERIFY(m_tracker->requestClose());
    QTRY_VERIFY_WITH_TIMEOUT(exited.count() == 1, 40000);
    const QByteArray offline = readFile(ftpFile);
    QCOMPARE(offline, QByteArray("<p>\xe9t\xe9 NOT.ON.LINE.NOW, FTP Server NOT available</p>\r\n"));
    QCOMPARE(readFile(davsFile), offline);
}

void TestDavEndToEnd::failureSaysWhy_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("reason"); // in panel 3 and the log's error line; empty: none

    QTest::newRow("wrong password") << "nginx-dav" << "/e2e/" << "wrong" << "FTP error"
                                    << "WebDAV: 401 Unauthorized";
    QTest::newRow("disk full") << "davscript" << "/full/" << "" << "FTP error"
                               << "WebDAV: PUT: 507 Insufficient Storage";
    QTest::newRow("untrusted certificate") << "nginx-dav:tls" << "/e2e/" << "" << "FTP error"
                                           << "; certificate of 127.0.0.1:";
    // No answer at all: the step's time-out ends the attempt.
    QTest::newRow("stalled server") << "davscript" << "/stall/" << "" << "timeout..." << "";
}

void TestDavEndToEnd::failureSaysWhy()
{
    QFETCH(QString, peer);
    QFETCH(QString, folder);
    QFETCH(QString, password);
    QFETCH(QString, status);
    QFETCH(QString, reason);
    const bool tls = peer.endsWith(QLatin1String(":tls"));
    const PeerInfo &info = peer.startsWith(QLatin1String("nginx")) ? m_nginx : m_script;
    const QString host = (tls ? QStringLiteral("davs://") + info.hostPort("tlsPort") : QStringLiteral("dav://") + info.hostPort())
        + folder;
    setLink(1, host, info.text("user"), password.isEmpty() ? info.text("password") : password,
            QStringLiteral("index.htm"));
    m_tracker->execute(Command::Online);
    const QString statusLine = status + QLatin1Char(' ') + host + QStringLiteral(" (link #1)");
    if (reason.isEmpty()) {
        // Nothing comes back: the step's time-out ends the attempt.
        QTRY_VERIFY_WITH_TIMEOUT(m_tracker->publish().state().gLink == 0, 30000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(m_tracker->model.text(Control::StatusPanel3).contains(reason), 20000);
        const QString panel3 = m_tracker->model.text(Control::StatusPanel3);
        QVERIFY2(panel3.startsWith(QLatin1String(tls ? "TLS: " : "WebDAV: ")), qPrintable(panel3));
        // A refused certificate is named by its fingerprint, as openssl gives it.
        if (tls)
            QVERIFY2(panel3.contains(info.text("fingerprint")), qPrintable(panel3));
        QVERIFY(!panel3.contains(info.text("password")));
        QCOMPARE(m_tracker->model.text(Control::Kestrixstatus), status);
        // The error marks the attempt; its time-out would end it, an abort
        // does so at once.
        m_tracker->execute(Command::Abort);
    }
    QCOMPARE(m_tracker->model.control(linkBox(1)).picture, Picture::IconERROR);
    const QStringList log = loggedEvents();
    QVERIFY2(log.contains(statusLine), qPrintable(log.join(QLatin1Char('\n'))));
    if (!reason.isEmpty())
        QVERIFY2(!log.filter(QStringLiteral("FTP ERROR[%1]").arg(host)).filter(reason).isEmpty(),
                 qPrintable(log.join(QLatin1Char('\n'))));
    if (tls)
        QVERIFY2(!log.filter(QStringLiteral("FTP ERROR[%1]").arg(host)).filter(info.text("fingerprint")).isEmpty(),
                 qPrintable(log.join(QLatin1Char('\n'))));
    // Plain WebDAV is named for what it is, once an attempt.
    const QString warning = QStringLiteral("WebDAV: ") + host
        + QStringLiteral(" is plain HTTP, the password goes in the clear; davs:// encrypts it");
    QCOMPARE(log.count(warning), tls ? 0 : 1);
    QTRY_VERIFY(m_ftp->isIdle());
}

QTEST_GUILESS_MAIN(TestDavEndToEnd)
#include "tst_dav_e2e.moc"
