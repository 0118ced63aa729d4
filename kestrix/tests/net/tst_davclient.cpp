// The WebDAV component against nginx's DAV module (HTTP and HTTPS with a
// throw-away CA) and against davscript.py for the manners nginx has not.

#include "DavClient.h"
#include "NoticeRecorder.h"
#include "PeerInfo.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

// Puts pages with a real DavClient and then reads the server's own files, which lie on this
// machine under each peer's root. Every test makes its own client and recorder; the peers and
// m_dir are shared. upload(), failure() and the cancelled upload go the same way: an old page is
// laid down, logOn() connects and authenticates, putFile() sends, and the notices and the page on
// the server tell how it ended.
class TestDavClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void upload_data();
    void upload();
    void failure_data();
    void failure();
    void stalledServerIsCancelledAtOnce();
    void cancelDuringUploadKeepsTheOldPage();
    void refusedAtOnce_data();
    void refusedAtOnce();

private:
    static QByteArray randomBytes(qint64 size);
    static QByteArray readFile(const QString &path);
    QString writeLocal(const QByteArray &content);
    void logOn(DavClient &dav, NoticeRecorder &notices, const QString &host, const QString &user,
               const QString &password);
    QString peerHost(const QString &kind, const QString &folder) const;
    QString peerRoot(const QString &kind) const;

    QTemporaryDir m_dir;
    PeerInfo m_nginx;
    PeerInfo m_script;
};

void TestDavClient::initTestCase()
{
    // A failed check in initTestCase() makes QtTest skip the tests, so they use the peers without
    // looking again.
    QVERIFY(m_dir.isValid());
    m_nginx = PeerInfo::load(QStringLiteral("nginx-dav"));
    QVERIFY2(m_nginx.isValid(), qPrintable(m_nginx.error));
    m_script = PeerInfo::load(QStringLiteral("davscript"));
    QVERIFY2(m_script.isValid(), qPrintable(m_script.error));
}

// Every byte value can occur, zeros and line ends included, so a conversion on the way to the
// server would show in the comparison. The buffer can start uninitialized because the loop fills
// each byte; bounded(256) gives 0 to 255.
QByteArray TestDavClient::randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

QByteArray TestDavClient::readFile(const QString &path)
{
    QFile file(path);
    // A missing file must not look like an empty one, nor like the old page. For a log not yet
    // written, the marker holds no request line, so a search in it finds nothing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QString TestDavClient::writeLocal(const QByteArray &content)
{
    // The count runs on over all tests, so page1.htm, page2.htm and so on do not overwrite one
    // another in the shared m_dir.
    static int count = 0;
    const QString path = m_dir.filePath(QStringLiteral("page%1.htm").arg(++count));
    QFile file(path);
    // A short write counts as a failure too; the caller then gets a null path.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return path;
}

// kind: "http" and "https" are nginx, "script" is davscript.
QString TestDavClient::peerHost(const QString &kind, const QString &folder) const
{
    // The folder is joined on as it stands, so it has to be empty or begin with a slash. A space
    // or % in it is left for the client to encode.
    if (kind == QLatin1String("https"))
        return QStringLiteral("davs://") + m_nginx.hostPort("tlsPort") + folder;
    if (kind == QLatin1String("http"))
        return QStringLiteral("dav://") + m_nginx.hostPort() + folder;
    return QStringLiteral("dav://") + m_script.hostPort() + folder;
}

QString TestDavClient::peerRoot(const QString &kind) const
{
    // Both nginx kinds share one root, so a page put over HTTPS is looked for in the same place as
    // one put over HTTP.
    return kind == QLatin1String("script") ? m_script.text("root") : m_nginx.text("root");
}

// Takes a client up to the answer to its log-on: connect, wait for Authorization, authenticate,
// wait again. It needs a recorder that has no notices yet. The last wait ends on logonComplete or
// on an error and judges neither, because some rows of failure() expect an error here; the caller
// has to look at notices.errors().
void TestDavClient::logOn(DavClient &dav, NoticeRecorder &notices, const QString &host, const QString &user,
                          const QString &password)
{
    {
        // The block ends the guard with the call, before the waits turn the event loop. upload()
        // and failure() check at their end, through synchronous(), that no notice came from within
        // a call.
        NoticeRecorder::CallGuard guard(notices);
        const CallResult result = dav.connectToHost(host);
        QVERIFY2(result, qPrintable(result.description));
    }
    // Nothing is asked before the log-on: connected at once, the notices
    // still come after the call.
    QCOMPARE(dav.connectionState(), ConnectionState::Connected);
    QVERIFY(notices.notices.isEmpty());
    // An error ends the wait too, so a failed connection is told at once and not after 10 seconds.
    QTRY_VERIFY2_WITH_TIMEOUT(dav.protocolState() == ProtocolState::Authorization || !notices.errors().isEmpty(),
                              qPrintable(notices.notices.join(QLatin1String(" | "))), 10000);
    QVERIFY2(notices.errors().isEmpty(), qPrintable(notices.errors().join(QLatin1String(" | "))));
    QCOMPARE(dav.connectionState(), ConnectionState::Connected);
    {
        NoticeRecorder::CallGuard guard(notices);
        const CallResult result = dav.authenticate(user, password);
        QVERIFY2(result, qPrintable(result.description));
    }
    QVERIFY(dav.isBusy());
    QTRY_VERIFY2_WITH_TIMEOUT(notices.contains(QStringLiteral("logonComplete")) || !notices.errors().isEmpty(),
                              qPrintable(notices.notices.join(QLatin1String(" | "))), 10000);
}

void TestDavClient::upload_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QStringList>("requests"); // davscript's log of the upload, when it served it

    QTest::newRow("nginx over HTTP") << "http" << "/site/" << "index.html" << qint64(3000) << QStringList();
    QTest::newRow("nginx over HTTPS, CA file") << "https" << "/site/" << "index.html" << qint64(3000) << QStringList();
    // 2 << 20 is 2097152 bytes. The folder is empty here; the subfolder comes with the remote
    // name.
    QTest::newRow("nginx, a page of 2 MB in a subfolder") << "https" << "" << "deep/page.htm" << qint64(2 << 20)
                                                        << QStringList();
    // The folder on disk has a literal %20 in its name, as upload() makes it from this same
    // string. The client has to send that % as %25; sent bare, the server would read a second
    // space and look for another folder.
    QTest::newRow("nginx, a folder name with a space and %") << "http" << "/my site%20/" << "i.htm" << qint64(10)
                                                           << QStringList();
    // The page goes up under a hidden name first. When the MOVE onto the real name is refused, it
    // is sent again under the real name and the hidden copy is deleted: four requests, in this
    // order.
    QTest::newRow("MOVE refused: the page put under its own name")
        << "script" << "/nomove/" << "index.html" << qint64(5000)
        << QStringList{"PUT /nomove/.index.html.kestrix-upload True", "MOVE /nomove/.index.html.kestrix-upload True",
                       "PUT /nomove/index.html True", "DELETE /nomove/.index.html.kestrix-upload True"};
    QTest::newRow("a server that MOVEs") << "script" << "/ok/" << "index.html" << qint64(5000)
                                        << QStringList{"PUT /ok/.index.html.kestrix-upload True",
                                                       "MOVE /ok/.index.html.kestrix-upload True"};
}

void TestDavClient::upload()
{
    QFETCH(QString, kind);
    QFETCH(QString, folder);
    QFETCH(QString, remote);
    QFETCH(qint64, size);
    QFETCH(QStringList, requests);

    // An empty folder stands for the root: with deep/page.htm it gives /deep/page.htm under the
    // peer's root.
    const QString onServer = peerRoot(kind) + (folder.isEmpty() ? QStringLiteral("/") : folder) + remote;
    // An old page that the upload replaces.
    QDir().mkpath(QFileInfo(onServer).path());
    {
        // The block closes the file, so the old page is written out before the upload starts.
        QFile old(onServer);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old page");
    }
    const QString requestLog = m_script.text("root") + QStringLiteral("/requests.log");
    // Requests of earlier rows must go, since the log is compared as a whole below.
    QFile::remove(requestLog);

    const QByteArray content = randomBytes(size);
    const QString local = writeLocal(content);
    DavClient dav;
    // Set before connecting: connectToHost() already looks at the CA file, as the last row of
    // refusedAtOnce_data() shows.
    if (kind == QLatin1String("https"))
        dav.setCaFile(m_nginx.text("ca"));
    NoticeRecorder notices(&dav);
    logOn(dav, notices, peerHost(kind, folder), m_nginx.text("user"), m_nginx.text("password"));
    QVERIFY2(notices.errors().isEmpty(), qPrintable(notices.errors().join(QLatin1String(" | "))));
    {
        NoticeRecorder::CallGuard guard(notices);
        const CallResult result = dav.putFile(local, remote);
        QVERIFY2(result, qPrintable(result.description));
    }
    QVERIFY(dav.isBusy());
    // The end notice carries the byte count, so a page of 3000 bytes has to end with 3000. The
    // transfer codes are FtpClient's, which DavClient's notices share.
    const QString ended = QStringLiteral("transfer %1 %2").arg(FtpClient::TransferEnded).arg(size);
    QTRY_VERIFY2_WITH_TIMEOUT(notices.contains(ended) || !notices.errors().isEmpty(),
                              qPrintable(notices.notices.join(QLatin1String(" | "))), 30000);
    QVERIFY2(notices.errors().isEmpty(), qPrintable(notices.errors().join(QLatin1String(" | "))));
    QVERIFY(readFile(onServer) == content);
    // Nothing may stay behind under the hidden name, for index.html .index.html.kestrix-upload in
    // the same folder.
    QVERIFY(!QFile::exists(QFileInfo(onServer).path() + QLatin1Char('/') + QLatin1Char('.')
                           + QFileInfo(onServer).fileName() + QStringLiteral(".kestrix-upload")));
    // The space after the code keeps a code 1 from matching a code 10 as well.
    QCOMPARE(notices.count(QStringLiteral("transfer %1 ").arg(FtpClient::TransferBegun)), 1);
    QVERIFY(notices.contains(QStringLiteral("transfer %1 ").arg(FtpClient::TransferData)));
    QVERIFY(!dav.isBusy());
    QVERIFY(notices.synchronous().isEmpty());
    if (!requests.isEmpty()) {
        // Only PUT, MOVE and DELETE lines marked True are kept; their number and their order both
        // have to match.
        QStringList logged = QString::fromUtf8(readFile(requestLog)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        logged = logged.filter(QRegularExpression(QStringLiteral("^(PUT|MOVE|DELETE) ")));
        QCOMPARE(logged.filter(QStringLiteral(" True")), requests);
    }
    dav.quit();
    QVERIFY(dav.isIdle());
}

void TestDavClient::failure_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("password");
    // Where the error is due: true for the answer to authenticate(), false for putFile() after a
    // good log-on.
    QTest::addColumn<bool>("atLogon");
    QTest::addColumn<int>("number");
    // The beginning of the message only; failure() lets more words follow it.
    QTest::addColumn<QString>("text");

    // Has to equal the password in nginx's peer info, because failure() compares the two to tell
    // which row sends refused credentials.
    const QString good = QStringLiteral("s3cret-dav");
    QTest::newRow("wrong password") << "https" << "/site/" << "wrong" << true << ComponentError::ServerRefused
                                    << "WebDAV: 401 Unauthorized";
    QTest::newRow("403 on the folder") << "http" << "/forbidden/" << good << true << ComponentError::ServerRefused
                                       << "WebDAV: 403 Forbidden";
    // The log-on passes here and the PUT is refused, so the text names the method, which the
    // log-on errors above do not.
    QTest::newRow("405: no PUT in the folder") << "http" << "/readonly/" << good << false
                                               << ComponentError::ServerRefused << "WebDAV: PUT: 405 Not Allowed";
    QTest::newRow("404") << "script" << "/missing/" << good << false << ComponentError::ServerRefused
                         << "WebDAV: PUT: 404 Not Found";
    QTest::newRow("507 disk full") << "script" << "/full/" << good << false << ComponentError::ServerRefused
                                   << "WebDAV: PUT: 507 Insufficient Storage";
    QTest::newRow("a redirect is not followed") << "script" << "/redirect/" << good << false
                                                << ComponentError::ServerRefused << "WebDAV: PUT: 302 Found";
    // The status is still quoted, but the number is ProtocolViolation and not ServerRefused,
    // because the body goes past 64 KiB, 65536 bytes.
    QTest::newRow("10 MB error body, read no further than the bound")
        << "script" << "/bigerror/" << good << false << ComponentError::ProtocolViolation
        << "WebDAV: 500 Internal Server Error (an answer of more than 64 KiB, not read)";
    QTest::newRow("connection cut during the upload") << "script" << "/cut/" << good << false
                                                      << ComponentError::ConnectionLost << "WebDAV: ";
}

void TestDavClient::failure()
{
    QFETCH(QString, kind);
    QFETCH(QString, folder);
    QFETCH(QString, password);
    QFETCH(bool, atLogon);
    QFETCH(int, number);
    QFETCH(QString, text);

    const QString onServer = peerRoot(kind) + folder + QStringLiteral("index.html");
    QDir().mkpath(QFileInfo(onServer).path());
    {
        QFile old(onServer);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old page");
    }
    // The logs lie beside the root, not in it: a root of /x/root gives /x/logs/access.log.
    const QString accessLog = QFileInfo(m_nginx.text("root")).path() + QStringLiteral("/logs/access.log");
    // nginx logs the user of a request that carries credentials, right or wrong.
    const auto logOns = [&] {
        // Counts the log-on requests for this row's folder; a log that is not there counts as 0.
        const QStringList lines = QString::fromUtf8(readFile(accessLog)).split(QLatin1Char('\n'));
        return lines.filter(QStringLiteral(" - publisher [")).filter(QStringLiteral("\"OPTIONS ") + folder).size();
    };
    // The log keeps earlier lines, and upload() logs on to /site/ too, so only the difference
    // tells about this row.
    const int logOnsBefore = logOns();
    DavClient dav;
    dav.setCaFile(m_nginx.text("ca"));
    NoticeRecorder notices(&dav);
    logOn(dav, notices, peerHost(kind, folder), m_nginx.text("user"), password);
    if (!atLogon) {
        QVERIFY2(notices.errors().isEmpty(), qPrintable(notices.errors().join(QLatin1String(" | "))));
        const CallResult result = dav.putFile(writeLocal(randomBytes(100000)), QStringLiteral("index.html"));
        QVERIFY2(result, qPrintable(result.description));
        QTRY_VERIFY2_WITH_TIMEOUT(!notices.errors().isEmpty(), qPrintable(notices.notices.join(QLatin1String(" | "))),
                                  20000);
    } else {
        QVERIFY(!notices.contains(QStringLiteral("logonComplete")));
    }
    const QStringList errors = notices.errors();
    // A failure is reported once, whatever the client still has to wind up after it.
    QCOMPARE(errors.size(), 1);
    // Only the wrong-password row gets here. nginx writes its log line after answering, so the
    // count is waited for; going from 2 to 3 gives the 1 expected.
    if (password != m_nginx.text("password")) {
        // Refused credentials are not sent again: one log-on request with them.
        QTRY_COMPARE(logOns() - logOnsBefore, 1);
    }
    const QString expected = QStringLiteral("error %1 %2").arg(number).arg(text);
    QVERIFY2(errors.first().startsWith(expected), qPrintable(errors.first()));
    QVERIFY(!errors.first().contains(password));
    // The failure leaves the component idle, and the old page as it was.
    QVERIFY(dav.isIdle());
    QCOMPARE(readFile(onServer), QByteArray("old page"));
    // The state notice may come after the error, hence the wait; the last one recorded is what
    // counts.
    QTRY_COMPARE(notices.matching(QStringLiteral("state")).constLast(),
                 QStringLiteral("state %1").arg(int(ConnectionState::Disconnected)));
    QVERIFY(notices.synchronous().isEmpty());
}

void TestDavClient::stalledServerIsCancelledAtOnce()
{
    const QString requestLog = m_script.text("root") + QStringLiteral("/requests.log");
    // A PUT line left by an earlier run would end the wait below too soon.
    QFile::remove(requestLog);
    DavClient dav;
    NoticeRecorder notices(&dav);
    logOn(dav, notices, peerHost(QStringLiteral("script"), QStringLiteral("/stall/")), m_script.text("user"),
          m_script.text("password"));
    QVERIFY(dav.putFile(writeLocal("page"), QStringLiteral("index.html")));
    // The server has the whole request and answers nothing: no notice ends
    // the put, the run's step timer does, through cancel().
    QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(readFile(requestLog)).contains(QLatin1String("PUT /stall/")), 10000);
    QVERIFY(dav.isBusy());
    QVERIFY(notices.errors().isEmpty());
    // cancel() has to do its work within the call: the event loop does not turn between it and the
    // checks that follow.
    dav.cancel();
    QVERIFY(dav.isIdle());
    QVERIFY(!dav.isBusy());
    dav.quit();
    QVERIFY(dav.isIdle());
    // A new attempt can follow at once.
    const CallResult again = dav.connectToHost(peerHost(QStringLiteral("script"), QStringLiteral("/ok/")));
    QVERIFY2(again, qPrintable(again.description));
    QTRY_COMPARE(dav.protocolState(), ProtocolState::Authorization);
    // The event loop has turned since cancel(), so a late error from the abandoned PUT would show
    // here.
    QVERIFY(notices.errors().isEmpty());
}

void TestDavClient::cancelDuringUploadKeepsTheOldPage()
{
    const QString onServer = peerRoot(QStringLiteral("http")) + QStringLiteral("/cancel/index.html");
    QDir().mkpath(QFileInfo(onServer).path());
    {
        QFile old(onServer);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old page");
    }
    DavClient dav;
    NoticeRecorder notices(&dav);
    logOn(dav, notices, peerHost(QStringLiteral("http"), QStringLiteral("/cancel/")), m_nginx.text("user"),
          m_nginx.text("password"));
    // 30 << 20 is 31457280 bytes, large enough for the PUT to be still under way when the first
    // data notice comes.
    QVERIFY(dav.putFile(writeLocal(randomBytes(30 << 20)), QStringLiteral("index.html")));
    QTRY_VERIFY_WITH_TIMEOUT(notices.contains(QStringLiteral("transfer %1 ").arg(FtpClient::TransferData)), 10000);
    // Called only once data has been reported, so that it cuts into a running transfer and not
    // into one that has yet to begin.
    dav.cancel();
    QVERIFY(dav.isIdle());
    // The page is sent under the hidden name and takes the real one only when complete, so a cut
    // upload leaves the old page whole.
    QCOMPARE(readFile(onServer), QByteArray("old page"));
}

// Every row has to fail in connectToHost() itself, before any log-on, so no peer is used.
void TestDavClient::refusedAtOnce_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<int>("number");

    QTest::newRow("not a WebDAV scheme") << "ftp://127.0.0.1/" << "" << ComponentError::InvalidArgument;
    QTest::newRow("user in the host") << "davs://me@127.0.0.1/" << "" << ComponentError::InvalidArgument;
    // Port numbers end at 65535.
    QTest::newRow("bad port") << "davs://127.0.0.1:99999/" << "" << ComponentError::InvalidArgument;
    QTest::newRow("a line break in the folder") << "davs://127.0.0.1/a\nb/" << "" << ComponentError::InvalidArgument;
    // The address is good here; the unreadable CA file alone stops the call, with the Tls number
    // instead of InvalidArgument.
    QTest::newRow("CA file missing") << "davs://127.0.0.1/" << "/nonexistent/ca.pem" << ComponentError::Tls;
}

void TestDavClient::refusedAtOnce()
{
    QFETCH(QString, host);
    QFETCH(QString, caFile);
    QFETCH(int, number);
    DavClient dav;
    dav.setCaFile(caFile);
    NoticeRecorder notices(&dav);
    const CallResult result = dav.connectToHost(host);
    QVERIFY(!result);
    QCOMPARE(result.code, number);
    QVERIFY(dav.isIdle());
    // Lets queued notices through before the check: the refusal is told by the result alone, and
    // no error notice may follow it.
    QCoreApplication::processEvents();
    QVERIFY(notices.notices.isEmpty());
}

QTEST_MAIN(TestDavClient)
#include "tst_davclient.moc"
