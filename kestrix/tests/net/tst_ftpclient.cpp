// The FTP client against vsftpd (plain, explicit and implicit TLS) and
// against a scripted server for what real servers do not show.

#include "NoticeRecorder.h"
#include "PeerInfo.h"
#include "QtFtpClient.h"
#include "ScriptedServer.h"

#include <QRandomGenerator>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QTemporaryDir>

#include "common/ByteText.h"

#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

using Rule = ScriptedServer::Rule;
using After = ScriptedServer::After;
// QTest::addColumn and QFETCH carry values in QVariant, so a list of rules needs a metatype before
// refusedTransferKeepsLogon_data can use it as a column.
Q_DECLARE_METATYPE(QList<ScriptedServer::Rule>)

class TestFtpClient : public QObject
{
    Q_OBJECT
private slots:
    // QtTest finds the private slots below by itself: it runs this one first, and a slot whose
    // name ends in _data supplies the rows for the slot of the same name. The functions in the
    // second private section are plain helpers and are not run as tests.
    void initTestCase();

    // vsftpd
    void uploadsIntact_data();
    void uploadsIntact();
    void wrongPasswordIsErrorNotice();
    void refusedPortIsErrorNotice();
    void unreachableHostIsErrorNotice();
    void invalidHostFailsAtOnce_data();
    void invalidHostFailsAtOnce();
    void unsafeFieldsRefusedAtOnce_data();
    void unsafeFieldsRefusedAtOnce();
    void callsInWrongStateFailAtOnce();
    void missingLocalFileFailsAtOnce();
    void tlsRequiredByServer();
    void untrustedCertificateIsErrorNotice();
    void refusedTlsNeverFallsBackToPlain();

    // scripted server
    void transcriptOfLogonAndUpload();
    void eightBitLocalNameIsUploadedItself();
    void multiLineRepliesAndPasvToForeignAddress();
    void serverClosesDuringTransfer();
    void preliminaryReplyAfterDataIsWaitedOver();
    void refusedTransferKeepsLogon_data();
    void refusedTransferKeepsLogon();
    void accountWhenAsked_data();
    void accountWhenAsked();
    void serviceClosingEndsConnection();
    void serverThatNeverAnswers();
    void overlongReplyLineEndsConnection();
    void floodEndsConnection();
    void passwordNeverInReplyText();
    void maskedOnlyAsAWholeToken_data();
    void maskedOnlyAsAWholeToken();
    void cancelAbandonsTransfer();
    void quitWithoutAnswerStillCloses();

private:
    QByteArray randomBytes(qint64 size) const;
    void connectAndLogOn(QtFtpClient &ftp, NoticeRecorder &notices, const QString &host, const QString &user,
                         const QString &password);
    // Returns the most bytes seen queued in the client's sockets during the
    // upload, the encrypted ones of a TLS socket included.
    qint64 upload(QtFtpClient &ftp, NoticeRecorder &notices, const QByteArray &content, const QString &remoteName);
    void uploadChecked(QtFtpClient &ftp, NoticeRecorder &notices, const QByteArray &content, const QString &remoteName);
    void quitAndWait(QtFtpClient &ftp, const NoticeRecorder &notices);

    // Holds the local files to upload; the directory and its contents are removed with the test
    // object. Several tests write here, so file names are shared between tests and rows, and a
    // later write replaces an earlier one.
    QTemporaryDir m_dir;
    // Set by the sampler in upload() and reset at the start of that function, so it describes the
    // latest upload() call. uploadsIntact reads it right afterwards; uploadChecked() on its own
    // leaves it alone.
    bool m_sawTlsSocket = false;
};

void TestFtpClient::initTestCase()
{
    // If this fails, QtTest runs none of the test functions, so they may take the directory for
    // granted.
    QVERIFY(m_dir.isValid());
}

// Random content makes a lost, doubled or swapped block show when the received bytes are compared.
// The upper bound of bounded() is exclusive, so 256 gives 0 to 255 and NUL, CR and LF occur too,
// which a text-mode transfer would alter. Size 0 gives an empty array.
QByteArray TestFtpClient::randomBytes(qint64 size) const
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Takes a fresh client to the point where putFile() is accepted: connect, wait for the greeting,
// log on, wait for the logon. A QVERIFY that fails in here returns from this helper alone, so the
// caller runs on; a caller that must not continue has to ask QTest::currentTestFailed(), as
// uploadsIntact does.
void TestFtpClient::connectAndLogOn(QtFtpClient &ftp, NoticeRecorder &notices, const QString &host,
                                    const QString &user, const QString &password)
{
    {
        // The inner block ends the guard's life right after the call and the check of its result,
        // before any event loop runs. Notices that arrive during the waits below are therefore
        // outside it.
        NoticeRecorder::CallGuard guard(notices);
        const CallResult result = ftp.connectToHost(host);
        QVERIFY2(result, qPrintable(result.description));
    }
    // The state changes within the call itself, before an event is processed, although the
    // connection is not up yet. Being Connected is checked further down, after the wait.
    QVERIFY(ftp.connectionState() != ConnectionState::Disconnected);
    // Authorization is reached once the greeting has been read (after TLS is set up, where it is
    // used); authenticate() before that is answered with WrongState. On a timeout the recorded
    // notices are printed, which shows how far the session came.
    QTRY_VERIFY2_WITH_TIMEOUT(ftp.protocolState() == ProtocolState::Authorization,
                              qPrintable(notices.notices.join(QLatin1String(" | "))), 10000);
    QCOMPARE(ftp.connectionState(), ConnectionState::Connected);
    {
        NoticeRecorder::CallGuard guard(notices);
        const CallResult result = ftp.authenticate(user, password);
        QVERIFY2(result, qPrintable(result.description));
    }
    // authenticate() has merely started the exchange when it returns; busy must hold from then
    // until the outcome is announced.
    QVERIFY(ftp.isBusy());
    QTRY_VERIFY2_WITH_TIMEOUT(notices.contains(QStringLiteral("logonComplete")),
                              qPrintable(notices.notices.join(QLatin1String(" | "))), 10000);
    QCOMPARE(ftp.protocolState(), ProtocolState::Transaction);
    QVERIFY(!ftp.isBusy());
}

// Runs uploadChecked() with a sampler beside it. Failures inside are not reported through the
// return value, which is then just the peak seen so far, so callers that use it check
// currentTestFailed() first.
qint64 TestFtpClient::upload(QtFtpClient &ftp, NoticeRecorder &notices, const QByteArray &content,
                             const QString &remoteName)
{
    // Looked at on every pass of the event loop while the upload runs.
    qint64 mostQueued = 0;
    QTimer sampler;
    // The lambda refers to locals of this function. That holds because the sampler is a local as
    // well: it is destroyed on return, and the slot cannot run afterwards.
    QObject::connect(&sampler, &QTimer::timeout, &ftp, [&] {
        // findChildren searches the whole object tree below the client, so control and data
        // sockets are both met wherever they hang. They are looked up afresh on each pass because
        // the data socket exists for just part of the upload.
        for (const QAbstractSocket *socket : ftp.findChildren<QAbstractSocket *>()) {
            qint64 queued = socket->bytesToWrite();
            // For a TLS socket bytesToWrite() counts the plain bytes not yet encrypted, and
            // encryptedBytesToWrite() the encrypted ones not yet handed to the system. Without the
            // second number a client could pile up the whole file after encryption and still look
            // bounded.
            if (const auto *tls = qobject_cast<const QSslSocket *>(socket)) {
                queued += tls->encryptedBytesToWrite();
                m_sawTlsSocket = true;
            }
            // The peak is that of a single socket, not the sum over them: 20 bytes on the control
            // socket and 300000 on the data socket in one pass count as 300000.
            mostQueued = std::max(mostQueued, queued);
        }
    });
    m_sawTlsSocket = false;
    // An interval of 0 fires whenever the event loop runs, and here it runs inside the waiting
    // macros of uploadChecked().
    sampler.start(0);
    uploadChecked(ftp, notices, content, remoteName);
    return mostQueued;
}

// Writes the content to a local file, sends it and checks the sequence of transfer notices. It
// needs a logged-on client that is not busy and whose recorder has no errors or earlier transfers
// in it: the first notice must be the start of this upload, and an old "transfer 5" would end the
// wait at once.
void TestFtpClient::uploadChecked(QtFtpClient &ftp, NoticeRecorder &notices, const QByteArray &content,
                                  const QString &remoteName)
{
    const QString local = m_dir.filePath(QStringLiteral("upload-%1").arg(content.size()));
    QFile file(local);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closed before putFile() so that what QFile still buffers is on disk when the client opens
    // the file by its name.
    file.close();
    {
        NoticeRecorder::CallGuard guard(notices);
        const CallResult result = ftp.putFile(local, remoteName);
        QVERIFY2(result, qPrintable(result.description));
    }
    QVERIFY(ftp.isBusy());
    // An error ends the wait as well, so a failed upload is reported by the next check with its
    // own text instead of after the full 20 seconds.
    QTRY_VERIFY2_WITH_TIMEOUT(notices.contains(QStringLiteral("transfer 5")) || !notices.errors().isEmpty(),
                              qPrintable(notices.notices.join(QLatin1String(" | "))), 20000);
    QVERIFY2(notices.errors().isEmpty(), qPrintable(notices.errors().join(QLatin1String(" | "))));
    QVERIFY(!ftp.isBusy());

    // 1 first, then 3 with growing counts, then 5 with the whole size.
    const QStringList transfer = notices.matching(QStringLiteral("transfer"));
    QCOMPARE(transfer.first(), QStringLiteral("transfer 1 0"));
    QCOMPARE(transfer.last(), QStringLiteral("transfer 5 %1").arg(content.size()));
    qint64 previous = 0;
    // Skips the first and last notices, checked above. For 13 bytes the list may be "transfer 1
    // 0", "transfer 3 13", "transfer 5 13": the loop sees the middle one, finds 13 > 0 and leaves
    // previous at 13.
    for (int i = 1; i < transfer.size() - 1; ++i) {
        QVERIFY2(transfer.at(i).startsWith(QLatin1String("transfer 3 ")), qPrintable(transfer.at(i)));
        // Takes everything from the third blank-separated field on: "transfer 3 65536" gives
        // 65536.
        const qint64 bytes = transfer.at(i).section(QLatin1Char(' '), 2).toLongLong();
        // Strictly greater: a count reported twice fails, and so does a progress notice with 0
        // bytes, as previous starts at 0.
        QVERIFY(bytes > previous);
        previous = bytes;
    }
    // Progress has to reach the full size before the final notice; "transfer 5" may not be the
    // first to account for the last bytes.
    if (!content.isEmpty())
        QCOMPARE(previous, content.size());
}

// Ends a session in the orderly way and runs the event loop until the client is idle and its
// closing notices have been recorded. Tests compare the server's transcript and the last reply
// after this call, since QUIT and its answer have passed by then.
void TestFtpClient::quitAndWait(QtFtpClient &ftp, const NoticeRecorder &notices)
{
    ftp.quit();
    QTRY_VERIFY_WITH_TIMEOUT(ftp.isIdle(), 10000);
    // The values change at once, the notices follow on later passes: wait
    // for the last one, "protocol 0" (or "state 6" when never past Base).
    QTRY_VERIFY(!notices.notices.isEmpty()
                && (notices.notices.last() == QLatin1String("protocol 0") || notices.notices.last() == QLatin1String("state 6")));
    QVERIFY(!ftp.isBusy());
}

void TestFtpClient::uploadsIntact_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("hostName");
    const QString ip = QStringLiteral("127.0.0.1");
    const QString vsftpd = QStringLiteral("vsftpd"), tls = QStringLiteral("vsftpd-tls");
    QTest::newRow("plain, small") << vsftpd << QString() << qint64(13) << ip;
    QTest::newRow("plain, empty") << vsftpd << QString() << qint64(0) << ip;
    QTest::newRow("plain, 1 MB") << vsftpd << QStringLiteral("ftp://") << qint64(1024 * 1024) << ip;
    QTest::newRow("explicit TLS, small") << tls << QStringLiteral("ftpes://") << qint64(13) << ip;
    QTest::newRow("explicit TLS, 1 MB") << tls << QStringLiteral("ftpes://") << qint64(1024 * 1024) << ip;
    // The certificate is checked against the name given, not the address.
    QTest::newRow("explicit TLS, by name") << tls << QStringLiteral("ftpes://") << qint64(3000) << QStringLiteral("localhost");
    QTest::newRow("implicit TLS, 1 MB") << QStringLiteral("vsftpd-implicit") << QStringLiteral("ftps://")
                                        << qint64(1024 * 1024) << ip;
    // Many times the client's queue: the file goes through it in turns.
    const qint64 big = 12 * 1024 * 1024 + 7;
    QTest::newRow("plain, 12 MB") << vsftpd << QString() << big << ip;
    QTest::newRow("explicit TLS, 12 MB") << tls << QStringLiteral("ftpes://") << big << ip;
    QTest::newRow("implicit TLS, 12 MB") << QStringLiteral("vsftpd-implicit") << QStringLiteral("ftps://") << big << ip;
}

// Sends one file to a real server and judges the result from both ends: the stored file on disk
// against the content, and the notices against the expected course of a session.
void TestFtpClient::uploadsIntact()
{
    QFETCH(QString, peer);
    QFETCH(QString, scheme);
    QFETCH(qint64, size);
    QFETCH(QString, hostName);
    const PeerInfo info = PeerInfo::load(peer);
    QVERIFY2(info.isValid(), qPrintable(info.error));

    QtFtpClient ftp;
    // Has to come before connecting, as the certificate is verified during the handshake. Without
    // it the self-signed server is refused, which untrustedCertificateIsErrorNotice relies on.
    ftp.addCaCertificates(info.certificates());
    NoticeRecorder notices(&ftp);
    connectAndLogOn(ftp, notices, QStringLiteral("%1%2:%3").arg(scheme, hostName).arg(info.port()), info.text("user"),
                    info.text("password"));
    // The helper's failed checks return from the helper alone; going on without a logon would bury
    // the real cause under later failures.
    if (QTest::currentTestFailed())
        return;

    const QByteArray content = randomBytes(size);
    const QString remoteName = QStringLiteral("page-%1.htm").arg(size);
    // The peak is judged after the session has ended. The limit of 400 KiB leaves 80 KiB for TLS
    // above the 256 + 64 KiB of the queue and one read.
    const qint64 mostQueued = upload(ftp, notices, content, remoteName);
    if (QTest::currentTestFailed())
        return;
    quitAndWait(ftp, notices);
    // The client holds a bounded part of the file, whatever its size and
    // whether the bytes wait before or after encryption: 256 KiB, one more
    // read of 64 KiB, and what TLS adds to them.
    QVERIFY2(mostQueued <= 400 * 1024, qPrintable(QStringLiteral("%1 bytes queued").arg(mostQueued)));
    // A plain session is TCP alone: it never sets up the TLS library.
    QCOMPARE(m_sawTlsSocket, peer != QLatin1String("vsftpd"));

    // The server's directory is on this machine, so the file is read straight from disk and the
    // check does not depend on the client's own account of the transfer.
    QFile stored(info.text("root") + QLatin1Char('/') + remoteName);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    // A plain comparison with a fixed message: a failure prints one sentence and no file content.
    QVERIFY2(stored.readAll() == content, "the stored file differs from the one sent");

    // The states the program sees, in order.
    QCOMPARE(notices.matching(QStringLiteral("protocol")),
             QStringList({QStringLiteral("protocol 1"), QStringLiteral("protocol 2"), QStringLiteral("protocol 0")}));
    const QStringList states = notices.matching(QStringLiteral("state"));
    // The recorded states are pinned loosely: 4 must occur somewhere and 6 must come last, while
    // the others are left open.
    QVERIFY2(states.contains(QStringLiteral("state 4")), qPrintable(states.join(QLatin1Char(','))));
    QCOMPARE(states.last(), QStringLiteral("state 6"));
    QCOMPARE(notices.count(QStringLiteral("logonComplete")), 1);
    QVERIFY(notices.synchronous().isEmpty());
    // Neither the last reply nor a recorded notice, which a program may well show or log, may
    // carry the password.
    QVERIFY(!ftp.lastReply().contains(info.text("password")));
    QVERIFY(!notices.notices.join(QLatin1Char('\n')).contains(info.text("password")));
}

// The server's own refusal must reach the program word for word, both as an error notice and as
// the last reply, and the client must be left where it was before the attempt.
void TestFtpClient::wrongPasswordIsErrorNotice()
{
    const PeerInfo info = PeerInfo::load(QStringLiteral("vsftpd"));
    QVERIFY2(info.isValid(), qPrintable(info.error));
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    QVERIFY(ftp.connectToHost(info.hostPort()));
    QTRY_COMPARE_WITH_TIMEOUT(ftp.protocolState(), ProtocolState::Authorization, 10000);
    const QString wrong = QStringLiteral("not-the-password");
    QVERIFY(ftp.authenticate(info.text("user"), wrong));
    // Allows more time than the other logon waits, because vsftpd can hold back its answer to a
    // failed logon.
    QTRY_VERIFY_WITH_TIMEOUT(!notices.errors().isEmpty(), 15000);
    QCOMPARE(notices.errors().first(), QStringLiteral("error %1 530 Login incorrect.").arg(ComponentError::ServerRefused));
    QVERIFY(!notices.contains(QStringLiteral("logonComplete")));
    // A refused logon ends the attempt and not the session: still at Authorization and not busy.
    QCOMPARE(ftp.protocolState(), ProtocolState::Authorization);
    QVERIFY(!ftp.isBusy());
    QCOMPARE(ftp.lastReply(), QStringLiteral("530 Login incorrect."));
    quitAndWait(ftp, notices);
    // Checked after quitting so that the notices of the closing are covered as well.
    QVERIFY(!notices.notices.join(QLatin1Char('\n')).contains(wrong));
}

void TestFtpClient::refusedPortIsErrorNotice()
{
    // Port 0 lets the system pick a free port. Closing the listener leaves a port number on which
    // nothing listens, so the connection attempt is refused.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();

    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    {
        NoticeRecorder::CallGuard guard(notices);
        // The call succeeds although the port is closed: its result covers the argument and the
        // start of the attempt, and what the network says comes later as a notice.
        QVERIFY(ftp.connectToHost(QStringLiteral("127.0.0.1:%1").arg(port)));
    }
    QTRY_VERIFY(!notices.errors().isEmpty());
    // An error notice reads "error", the code, then the text, parted by blanks; section(' ', 1, 1)
    // picks the code alone, so the wording of the system's message does not matter.
    QCOMPARE(notices.errors().first().section(QLatin1Char(' '), 1, 1).toInt(), ComponentError::ConnectionRefused);
    QTRY_VERIFY(ftp.isIdle());
    // The protocol state never left Base, so there is no "protocol 0" to end with and the
    // connection state is the last thing announced.
    QCOMPARE(notices.notices.last(), QStringLiteral("state 6"));
    QVERIFY(notices.synchronous().isEmpty());
}

void TestFtpClient::unreachableHostIsErrorNotice()
{
    // No route for TCP to the limited broadcast address: refused locally.
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    QVERIFY(ftp.connectToHost(QStringLiteral("255.255.255.255")));
    // Just the arrival of an error is required, not its code, because which error this address
    // yields is up to the system.
    QTRY_VERIFY(!notices.errors().isEmpty());
    QTRY_VERIFY(ftp.isIdle());
    QVERIFY(notices.synchronous().isEmpty());
}

// Host strings that must be refused before any network activity. The port rows sit directly
// outside the valid range of 1 to 65535. "[::1]x21" has a stray letter where the colon before the
// port belongs. The last rows show that text inside brackets or after a scope mark is checked as
// strictly as a plain name.
void TestFtpClient::invalidHostFailsAtOnce_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("empty") << QString();
    QTest::newRow("space inside") << QStringLiteral("ftp server");
    QTest::newRow("command injection") << QStringLiteral("host\r\nDELE x");
    QTest::newRow("port 0") << QStringLiteral("127.0.0.1:0");
    QTest::newRow("port too big") << QStringLiteral("127.0.0.1:65536");
    QTest::newRow("unknown scheme") << QStringLiteral("http://127.0.0.1");
    QTest::newRow("pop scheme") << QStringLiteral("pop3s://127.0.0.1");
    QTest::newRow("scheme only") << QStringLiteral("ftpes://");
    QTest::newRow("bad bracket") << QStringLiteral("[::1]x21");
    QTest::newRow("IPv6, NUL and bytes") << QStringLiteral("[::1") + QChar(0) + QStringLiteral("\r\nDELE x]:21");
    QTest::newRow("scope id with blank") << QStringLiteral("fe80::1%eth 0");
    QTest::newRow("scope id with at") << QStringLiteral("ftpes://[fe80::1%a@b]");
}

// A bad argument is told through the return value alone. The client stays disconnected and idle,
// and no notice may follow, or a program would handle the same failure twice.
void TestFtpClient::invalidHostFailsAtOnce()
{
    QFETCH(QString, host);
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    const CallResult result = ftp.connectToHost(host);
    QVERIFY(!result);
    QCOMPARE(result.code, ComponentError::InvalidArgument);
    QCOMPARE(ftp.connectionState(), ConnectionState::Disconnected);
    QVERIFY(ftp.isIdle());
    // Runs the event loop for a moment, so that a notice queued by the failed call would be
    // delivered and recorded before the list is checked.
    QTest::qWait(20);
    QVERIFY(notices.notices.isEmpty());
}

// An empty remoteName marks a row that tests authenticate(); a filled one marks a row that tests
// putFile() after a good logon. FTP commands are lines ended by CR LF, so "u" CR LF "DELE
// index.htm" as the user name would reach the server as two commands. A lone CR, a lone LF and NUL
// are refused as well.
void TestFtpClient::unsafeFieldsRefusedAtOnce_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("remoteName");
    const QString ok = QStringLiteral("ok");
    QTest::newRow("CR LF in user") << QStringLiteral("u\r\nDELE index.htm") << ok << QString();
    QTest::newRow("LF in user") << QStringLiteral("u\nQUIT") << ok << QString();
    QTest::newRow("CR in password") << ok << QStringLiteral("p\rSITE x") << QString();
    QTest::newRow("NUL in password") << ok << QStringLiteral("p") + QChar(0) + QStringLiteral("x") << QString();
    QTest::newRow("CR LF in remote name") << ok << ok << QStringLiteral("a.htm\r\nDELE b.htm");
    QTest::newRow("NUL in remote name") << ok << ok << QStringLiteral("a") + QChar(0) + QStringLiteral(".htm");
}

void TestFtpClient::unsafeFieldsRefusedAtOnce()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, remoteName);
    // Whatever the server would say, the client sends nothing unsafe: the
    // transcript holds exactly the lines sent before the refusal.
    ScriptedServer server("220 ready\r\n",
                          {Rule{"331 password\r\n"}, Rule{"230 in\r\n"}, Rule{"221 bye\r\n"}});
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    QVERIFY(ftp.connectToHost(server.hostPort()));
    QTRY_COMPARE(ftp.protocolState(), ProtocolState::Authorization);
    if (remoteName.isEmpty()) {
        // The refusal comes from the call itself and leaves the client at Authorization, not busy,
        // as if nothing had been asked.
        const CallResult result = ftp.authenticate(user, password);
        QVERIFY(!result);
        QCOMPARE(result.code, ComponentError::InvalidArgument);
        QVERIFY(!ftp.isBusy());
        QCOMPARE(ftp.protocolState(), ProtocolState::Authorization);
        // The message may not quote the password. In the rows that test the user name the password
        // is "ok", so even a message with these two letters inside a longer word would fail here.
        QVERIFY(!result.description.contains(password));
    } else {
        QVERIFY(ftp.authenticate(user, password));
        QTRY_VERIFY(notices.contains(QStringLiteral("logonComplete")));
        const QString local = m_dir.filePath(QStringLiteral("unsafe.htm"));
        QFile file(local);
        // The local file does exist, so the remote name is the one thing left to refuse and the
        // code cannot be LocalFile.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        const CallResult result = ftp.putFile(local, remoteName);
        QVERIFY(!result);
        QCOMPARE(result.code, ComponentError::InvalidArgument);
        QVERIFY(!ftp.isBusy());
    }
    // In the rows refused at logon no command has gone out before, so QUIT meets the first rule of
    // the script and is answered with 331. The client has to close all the same.
    quitAndWait(ftp, notices);
    QStringList expected;
    if (!remoteName.isEmpty())
        expected << QStringLiteral("USER ok") << QStringLiteral("PASS ok");
    expected << QStringLiteral("QUIT");
    QCOMPARE(server.transcript, expected);
}

// Walks through states in which calls are out of place and expects WrongState as the direct
// result.
void TestFtpClient::callsInWrongStateFailAtOnce()
{
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    QCOMPARE(ftp.authenticate(QStringLiteral("u"), QStringLiteral("p")).code, ComponentError::WrongState);
    QCOMPARE(ftp.putFile(QStringLiteral("/etc/hostname"), QStringLiteral("x")).code, ComponentError::WrongState);
    // On a client that was never connected both calls are harmless and leave it idle, so a program
    // may clean up without asking for the state first.
    ftp.quit();
    ftp.cancel();
    QVERIFY(ftp.isIdle());
    QCOMPARE(ftp.connectionStateText(), QStringLiteral("Disconnected"));

    // Greeting not read yet: no logon; logged off: no upload; connected: no second connect.
    ScriptedServer server(QByteArray(), {});
    // A server without a greeting keeps the client connected but at protocol state Base for as
    // long as the test needs, with no race against an arriving 220.
    QVERIFY(ftp.connectToHost(server.hostPort()));
    // Refused while the first attempt is still under way, not just once it stands; the first
    // attempt must carry on undisturbed, as the next wait shows.
    QCOMPARE(ftp.connectToHost(server.hostPort()).code, ComponentError::WrongState);
    QTRY_COMPARE(ftp.connectionState(), ConnectionState::Connected);
    QCOMPARE(ftp.connectionStateText(), QStringLiteral("Connected"));
    QCOMPARE(ftp.authenticate(QStringLiteral("u"), QStringLiteral("p")).code, ComponentError::WrongState);
    QCOMPARE(ftp.putFile(QStringLiteral("/etc/hostname"), QStringLiteral("x")).code, ComponentError::WrongState);
    quitAndWait(ftp, notices);
}

void TestFtpClient::missingLocalFileFailsAtOnce()
{
    // The script answers USER with 230 at once, which means logged on without a password, so no
    // PASS is sent. Many tests below use this shorter logon.
    ScriptedServer server("220 ready\r\n", {Rule{"230 in\r\n"}, Rule{"221 bye\r\n"}});
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    connectAndLogOn(ftp, notices, server.hostPort(), QStringLiteral("u"), QStringLiteral("secret-p"));
    const CallResult result = ftp.putFile(m_dir.filePath(QStringLiteral("missing.htm")), QStringLiteral("x.htm"));
    QVERIFY(!result);
    QCOMPARE(result.code, ComponentError::LocalFile);
    QVERIFY(!ftp.isBusy());
    quitAndWait(ftp, notices);
    QCOMPARE(server.transcript, QStringList({QStringLiteral("USER u"), QStringLiteral("QUIT")}));
}

void TestFtpClient::tlsRequiredByServer()
{
    // A plain logon to a server that insists on TLS is refused by it.
    const PeerInfo info = PeerInfo::load(QStringLiteral("vsftpd-tls"));
    QVERIFY2(info.isValid(), qPrintable(info.error));
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    QVERIFY(ftp.connectToHost(info.hostPort()));
    QTRY_COMPARE_WITH_TIMEOUT(ftp.protocolState(), ProtocolState::Authorization, 10000);
    // The client accepts the call, since it cannot know the server's policy; the refusal comes
    // from the server. Whether it falls on USER or on PASS is left open, and just the code 530 is
    // looked for.
    QVERIFY(ftp.authenticate(info.text("user"), info.text("password")));
    QTRY_VERIFY_WITH_TIMEOUT(!notices.errors().isEmpty(), 10000);
    QVERIFY2(notices.errors().first().contains(QLatin1String("530")), qPrintable(notices.errors().first()));
    QVERIFY(!notices.contains(QStringLiteral("logonComplete")));
    quitAndWait(ftp, notices);
}

void TestFtpClient::untrustedCertificateIsErrorNotice()
{
    // Without the test certificate as a CA, the self-signed server fails
    // verification against the system store.
    const PeerInfo info = PeerInfo::load(QStringLiteral("vsftpd-tls"));
    QVERIFY2(info.isValid(), qPrintable(info.error));
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    QVERIFY(ftp.connectToHost(QStringLiteral("ftpes://") + info.hostPort()));
    QTRY_VERIFY_WITH_TIMEOUT(!notices.errors().isEmpty(), 10000);
    const QString error = notices.errors().first();
    QVERIFY2(error.startsWith(QStringLiteral("error %1 TLS: ").arg(ComponentError::Tls)), qPrintable(error));
    // OpenSSL releases differ in how they spell this message, with a blank or with a hyphen.
    QVERIFY2(error.contains(QLatin1String("self signed"), Qt::CaseInsensitive)
                 || error.contains(QLatin1String("self-signed"), Qt::CaseInsensitive),
             qPrintable(error));
    QTRY_VERIFY(ftp.isIdle());
    // Base is left only once TLS stands, so a connection that failed verification never offers a
    // logon. The missing "protocol 1" confirms that it was not announced in passing either.
    QCOMPARE(ftp.protocolState(), ProtocolState::Base);
    QVERIFY(!notices.contains(QStringLiteral("protocol 1")));
}

// When encryption was asked for and AUTH is refused, the connection has to end there, with the
// server's words in the error.
void TestFtpClient::refusedTlsNeverFallsBackToPlain()
{
    ScriptedServer server("220 ready\r\n", {Rule{"502 AUTH not supported\r\n"}});
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    QVERIFY(ftp.connectToHost(QStringLiteral("ftpes://") + server.hostPort()));
    QTRY_VERIFY(!notices.errors().isEmpty());
    QCOMPARE(notices.errors().first(),
             QStringLiteral("error %1 Server refused TLS: 502 AUTH not supported").arg(ComponentError::Tls));
    QTRY_VERIFY(ftp.isIdle());
    QVERIFY(!notices.contains(QStringLiteral("protocol 1")));
    // AUTH TLS is the whole conversation: no USER in plain text follows, and the connection is
    // dropped without a QUIT.
    QCOMPARE(server.transcript, QStringList(QStringLiteral("AUTH TLS")));
}

// Pins the exact commands of a normal session and their order. The rules are used up one per
// command; the second text of the 150 rule is the reply once the data has arrived, and {epsv}
// stands for the data port of this run.
void TestFtpClient::transcriptOfLogonAndUpload()
{
    ScriptedServer server("220 Scripted FTP\r\n",
                          {
                              Rule{"331 Password required\r\n"},
                              Rule{"230 Logged in\r\n"},
                              Rule{"200 Type set to I\r\n"},
                              Rule{"229 Entering Extended Passive Mode {epsv}\r\n"},
                              Rule{"150 Ok to send data\r\n", "226 Transfer complete\r\n"},
                              Rule{"221 Goodbye\r\n"},
                          });
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    // Blanks in the user name, the password and later the remote name go out as they are, without
    // quotes or escapes, because the rest of an FTP command line is the argument.
    connectAndLogOn(ftp, notices, server.hostPort(), QStringLiteral("link user"), QStringLiteral("pa ss"));
    const QByteArray content = randomBytes(200 * 1024);
    upload(ftp, notices, content, QStringLiteral("Kestrix page.htm"));
    QCOMPARE(ftp.lastReply(), QStringLiteral("226 Transfer complete"));
    quitAndWait(ftp, notices);
    QCOMPARE(server.transcript, QStringList({
                                    QStringLiteral("USER link user"),
                                    QStringLiteral("PASS pa ss"),
                                    QStringLiteral("TYPE I"),
                                    QStringLiteral("EPSV"),
                                    QStringLiteral("STOR Kestrix page.htm"),
                                    QStringLiteral("QUIT"),
                                }));
    QVERIFY(server.dataReceived == content);
    QCOMPARE(ftp.lastReply(), QStringLiteral("221 Goodbye"));
    QVERIFY(notices.synchronous().isEmpty());
}

// LocalFile1=L\xE9.htm uploaded L\xEF\xBF\xBD.htm, another file: the name's
// own bytes are opened.
void TestFtpClient::eightBitLocalNameIsUploadedItself()
{
    ScriptedServer server("220 Scripted FTP\r\n",
                          {Rule{"331 Password required\r\n"}, Rule{"230 Logged in\r\n"}, Rule{"200 Type set to I\r\n"},
                           Rule{"229 Entering Extended Passive Mode {epsv}\r\n"},
                           Rule{"150 Ok to send data\r\n", "226 Transfer complete\r\n"}, Rule{"221 Goodbye\r\n"}});
    // encodeName gives the directory as the bytes the file system uses, so the raw names below can
    // be appended without passing through QString.
    const QByteArray directory = QFile::encodeName(m_dir.path()) + '/';
    // Uses open() and write() directly because the name is not valid UTF-8 and would not survive
    // the usual conversion from QString. A failed check returns from the lambda alone.
    const auto write = [](const QByteArray &path, const QByteArray &content) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
        ::close(fd);
    };
    // A lone E9 is no valid UTF-8; a lossy decoding turns it into U+FFFD, whose UTF-8 form is EF
    // BF BD. The second file has just that name, so a client that loses the byte finds a file and
    // sends the wrong one instead of failing.
    write(directory + "L\xe9.htm", "the page itself");
    write(directory + "L\xef\xbf\xbd.htm", "another file");
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    connectAndLogOn(ftp, notices, server.hostPort(), QStringLiteral("u"), QStringLiteral("p"));
    // ByteText::decode carries the odd byte through the QString, and putFile() has to arrive at
    // the same bytes again when it opens the file.
    const CallResult result = ftp.putFile(ByteText::decode(directory + "L\xe9.htm"), QStringLiteral("index.htm"));
    QVERIFY2(result, qPrintable(result.description));
    // The 15 is the length of "the page itself"; the other file has 12 bytes, so its upload would
    // not satisfy this wait.
    QTRY_VERIFY_WITH_TIMEOUT(notices.contains(QStringLiteral("transfer 5 15")) || !notices.errors().isEmpty(), 20000);
    QVERIFY2(notices.errors().isEmpty(), qPrintable(notices.errors().join(QLatin1String(" | "))));
    quitAndWait(ftp, notices);
    QCOMPARE(server.dataReceived, QByteArray("the page itself"));
}

void TestFtpClient::multiLineRepliesAndPasvToForeignAddress()
{
    // A reply opened by "220-" ends at a line that starts with "220" and a blank. The indented
    // line and "230 looks like an end" lie inside it, the latter because its code differs. Ending
    // too early would take the rest of the greeting for the answer to USER. The refused EPSV
    // further down makes the client ask with PASV.
    ScriptedServer server("220-Welcome\r\n"
                          "220-second line\r\n"
                          "   indented line\r\n"
                          "230 looks like an end but is not\r\n"
                          "220 Ready\r\n",
                          {
                              Rule{"331-Password\r\n331 required\r\n"},
                              Rule{"230-Banner\r\n"
                                   "230-more banner\r\n"
                                   "230 Logged in\r\n"},
                              Rule{"200 Type set\r\n"},
                              Rule{"500 EPSV not understood\r\n"},
                              Rule{"227 Entering Passive Mode ({pasv})\r\n"},
                              Rule{"150 Ok\r\n", "226-Transfer\r\n226 complete\r\n"},
                              Rule{"221 Goodbye\r\n"},
                          });
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    connectAndLogOn(ftp, notices, server.hostPort(), QStringLiteral("u"), QStringLiteral("secret-p"));
    // Of a reply with several lines the last one is kept, here without the two banner lines.
    QCOMPARE(ftp.lastReply(), QStringLiteral("230 Logged in"));
    const QByteArray content = randomBytes(5000);
    upload(ftp, notices, content, QStringLiteral("index.htm"));
    QCOMPARE(ftp.lastReply(), QStringLiteral("226 complete"));
    quitAndWait(ftp, notices);
    QCOMPARE(server.transcript, QStringList({
                                    QStringLiteral("USER u"),
                                    QStringLiteral("PASS secret-p"),
                                    QStringLiteral("TYPE I"),
                                    QStringLiteral("EPSV"),
                                    QStringLiteral("PASV"),
                                    QStringLiteral("STOR index.htm"),
                                    QStringLiteral("QUIT"),
                                }));
    // The reply named 10.9.8.7; the data went to the control peer instead.
    QVERIFY(server.dataConnected);
    QVERIFY(server.dataReceived == content);
}

void TestFtpClient::serverClosesDuringTransfer()
{
    // The last rule closes after 64 KiB of data while the file has 4 MiB, so the loss falls in the
    // middle of the upload and no final reply is ever sent.
    ScriptedServer server("220 ready\r\n",
                          {
                              Rule{"230 in\r\n"},
                              Rule{"200 ok\r\n"},
                              Rule{"229 ok {epsv}\r\n"},
                              Rule{"150 go\r\n", {}, After::CloseAfterDataBytes, 64 * 1024},
                          });
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    connectAndLogOn(ftp, notices, server.hostPort(), QStringLiteral("u"), QStringLiteral("secret-p"));
    const QString local = m_dir.filePath(QStringLiteral("big.htm"));
    QFile file(local);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(randomBytes(4 * 1024 * 1024));
    file.close();
    QVERIFY(ftp.putFile(local, QStringLiteral("big.htm")));
    QTRY_VERIFY_WITH_TIMEOUT(!notices.errors().isEmpty(), 10000);
    // The loss is reported as ConnectionLost and not as a refusal, so a program can tell a broken
    // connection from a server that said no.
    QCOMPARE(notices.errors().first().section(QLatin1Char(' '), 1, 1).toInt(), ComponentError::ConnectionLost);
    QTRY_VERIFY(ftp.isIdle());
    QVERIFY(!ftp.isBusy());
    QVERIFY(!notices.contains(QStringLiteral("transfer 5")));
    // This session had passed Base, so the return to it is the last notice, unlike in the tests
    // that fail before a logon.
    QCOMPARE(notices.notices.last(), QStringLiteral("protocol 0"));
}

void TestFtpClient::preliminaryReplyAfterDataIsWaitedOver()
{
    ScriptedServer server("220 ready\r\n",
                          {
                              Rule{"230 in\r\n"},
                              Rule{"200 ok\r\n"},
                              Rule{"229 ok {epsv}\r\n"},
                              Rule{"150 go\r\n", "125 still writing\r\n226 stored\r\n"},
                              Rule{"221 bye\r\n"},
                          });
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    connectAndLogOn(ftp, notices, server.hostPort(), QStringLiteral("u"), QStringLiteral("secret-p"));
    const QByteArray content = randomBytes(3000);
    uploadChecked(ftp, notices, content, QStringLiteral("x.htm"));
    QCOMPARE(ftp.lastReply(), QStringLiteral("226 stored"));
    QVERIFY(server.dataReceived == content);
    quitAndWait(ftp, notices);
}

// Each row holds the script up to the failing command, the commands expected until then, and the
// error code. The answer to QUIT and the QUIT line are added by the test itself.
void TestFtpClient::refusedTransferKeepsLogon_data()
{
    QTest::addColumn<QList<Rule>>("rules");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<int>("error");
    const Rule logon{"230 in\r\n"};
    const Rule typeOk{"200 ok\r\n"};
    const QString user = QStringLiteral("USER u"), type = QStringLiteral("TYPE I"), epsv = QStringLiteral("EPSV"),
                  pasv = QStringLiteral("PASV"), stor = QStringLiteral("STOR x.htm");
    QTest::newRow("TYPE refused") << QList<Rule>{logon, Rule{"504 no\r\n"}} << QStringList{user, type}
                                  << ComponentError::ServerRefused;
    // A refused EPSV alone is no failure: the client goes on to PASV, and the transfer fails when
    // that is refused too.
    QTest::newRow("no passive mode at all")
        << QList<Rule>{logon, typeOk, Rule{"502 no EPSV\r\n"}, Rule{"502 no PASV\r\n"}}
        << QStringList{user, type, epsv, pasv} << ComponentError::ServerRefused;
    // A 229 without a port is treated like a refused EPSV and leads on to PASV. A 227 without an
    // address leaves nothing to try, and as the server did agree, the code is ProtocolViolation
    // and not ServerRefused. No STOR is sent.
    QTest::newRow("malformed PASV")
        << QList<Rule>{logon, typeOk, Rule{"229 weird\r\n"}, Rule{"227 somewhere\r\n"}}
        << QStringList{user, type, epsv, pasv} << ComponentError::ProtocolViolation;
    QTest::newRow("STOR refused")
        << QList<Rule>{logon, typeOk, Rule{"229 ok {epsv}\r\n"}, Rule{"553 not allowed\r\n"}}
        << QStringList{user, type, epsv, stor} << ComponentError::ServerRefused;
    // The server takes all the data and then reports 451. Having sent the last byte is therefore
    // not success; the reply after the data decides.
    QTest::newRow("transfer failed on the server")
        << QList<Rule>{logon, typeOk, Rule{"229 ok {epsv}\r\n"}, Rule{"150 go\r\n", "451 disk full\r\n"}}
        << QStringList{user, type, epsv, stor} << ComponentError::ServerRefused;
    // After the data only a completion counts: a 350 asks for a command
    // that never follows.
    QTest::newRow("3xx after the data")
        << QList<Rule>{logon, typeOk, Rule{"229 ok {epsv}\r\n"}, Rule{"150 go\r\n", "350 Restarting at 0\r\n"}}
        << QStringList{user, type, epsv, stor} << ComponentError::ServerRefused;
}

// A refusal at whatever step of the transfer ends that transfer and nothing more: the client is
// free again, still logged on and still connected.
void TestFtpClient::refusedTransferKeepsLogon()
{
    QFETCH(QList<Rule>, rules);
    QFETCH(QStringList, commands);
    QFETCH(int, error);
    // Completes the script for the closing exchange. The "TYPE refused" row becomes 230, 504, 221,
    // matching USER u, TYPE I, QUIT.
    rules.append(Rule{"221 bye\r\n"});
    ScriptedServer server("220 ready\r\n", rules);
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    connectAndLogOn(ftp, notices, server.hostPort(), QStringLiteral("u"), QStringLiteral("secret-p"));
    const QString local = m_dir.filePath(QStringLiteral("refused.htm"));
    QFile file(local);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html></html>");
    file.close();
    // The call itself succeeds in every row, as the local file and the name are fine; the refusal
    // arrives later as a notice.
    QVERIFY(ftp.putFile(local, QStringLiteral("x.htm")));
    QTRY_VERIFY(!notices.errors().isEmpty());
    QCOMPARE(notices.errors().first().section(QLatin1Char(' '), 1, 1).toInt(), error);
    QVERIFY(!notices.contains(QStringLiteral("transfer 5")));
    QVERIFY(!ftp.isBusy());
    QCOMPARE(ftp.protocolState(), ProtocolState::Transaction);
    QCOMPARE(ftp.connectionState(), ConnectionState::Connected);
    quitAndWait(ftp, notices);
    commands.append(QStringLiteral("QUIT"));
    QCOMPARE(server.transcript, commands);
}

void TestFtpClient::accountWhenAsked_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("loggedOn");
    QTest::newRow("account set") << QStringLiteral("acct1") << true;
    QTest::newRow("no account") << QString() << false;
}

// A 332 after PASS asks for an account. With one set the client sends ACCT and the logon
// completes; without one it reports an error and sends nothing in reply.
void TestFtpClient::accountWhenAsked()
{
    QFETCH(QString, account);
    QFETCH(bool, loggedOn);
    // The third rule answers whatever follows the 332: ACCT with 230 when an account is set, or
    // QUIT with 221 when none is. In the second case the fourth rule stays unused.
    ScriptedServer server("220 ready\r\n",
                          {Rule{"331 pw\r\n"}, Rule{"332 account please\r\n"},
                           Rule{loggedOn ? QByteArray("230 in\r\n") : QByteArray("221 bye\r\n")},
                           Rule{"221 bye\r\n"}});
    QtFtpClient ftp;
    ftp.setAccount(account);
    NoticeRecorder notices(&ftp);
    QVERIFY(ftp.connectToHost(server.hostPort()));
    QTRY_COMPARE(ftp.protocolState(), ProtocolState::Authorization);
    QVERIFY(ftp.authenticate(QStringLiteral("u"), QStringLiteral("secret-p")));
    QTRY_VERIFY(notices.contains(QStringLiteral("logonComplete")) || !notices.errors().isEmpty());
    QCOMPARE(notices.contains(QStringLiteral("logonComplete")), loggedOn);
    quitAndWait(ftp, notices);
    QStringList expected{QStringLiteral("USER u"), QStringLiteral("PASS secret-p")};
    if (loggedOn)
        expected << QStringLiteral("ACCT acct1");
    expected << QStringLiteral("QUIT");
    QCOMPARE(server.transcript, expected);
}

void TestFtpClient::serviceClosingEndsConnection()
{
    // 421 may come at any time; the server closes, and so does the client.
    ScriptedServer server("220 ready\r\n", {Rule{"421 Timeout\r\n"}});
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    QVERIFY(ftp.connectToHost(server.hostPort()));
    QTRY_COMPARE(ftp.protocolState(), ProtocolState::Authorization);
    QVERIFY(ftp.authenticate(QStringLiteral("u"), QStringLiteral("secret-p")));
    QTRY_VERIFY(!notices.errors().isEmpty());
    // A 421 is no ordinary refusal: it carries the code ConnectionLost, since the session is over
    // and not just the command.
    QCOMPARE(notices.errors().first(), QStringLiteral("error %1 421 Timeout").arg(ComponentError::ConnectionLost));
    QTRY_VERIFY(ftp.isIdle());
    QCOMPARE(ftp.lastReply(), QStringLiteral("421 Timeout"));
}

void TestFtpClient::serverThatNeverAnswers()
{
    // No greeting ever: the connection stands, no notice but the state
    // changes comes, the caller's own timer ends it with Quit.
    ScriptedServer server(QByteArray(), {});
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    QVERIFY(ftp.connectToHost(server.hostPort()));
    QTRY_COMPARE(ftp.connectionState(), ConnectionState::Connected);
    // Gives the client time to do something by itself, such as announcing an error; the checks
    // below then show that it did not.
    QTest::qWait(300);
    QCOMPARE(ftp.protocolState(), ProtocolState::Base);
    QVERIFY(notices.errors().isEmpty());
    // Filtering for state notices must give back the whole list, which shows that nothing else was
    // recorded.
    QCOMPARE(notices.matching(QStringLiteral("state")), notices.notices);
    ftp.quit();
    QVERIFY(ftp.isIdle()); // nothing was said yet: closed at once
    QTRY_COMPARE(notices.notices.last(), QStringLiteral("state 6"));
    // No QUIT was sent: before the greeting the connection is closed without one, so the grace
    // time does not apply.
    QVERIFY(server.transcript.isEmpty());
}

void TestFtpClient::overlongReplyLineEndsConnection()
{
    // The line end comes only after 100 KiB. The client must give up on the length, because a
    // server could otherwise make it buffer without limit while it waits for a line to end.
    ScriptedServer server("220 " + QByteArray(100 * 1024, 'x') + "\r\n", {});
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    QVERIFY(ftp.connectToHost(server.hostPort()));
    QTRY_VERIFY(!notices.errors().isEmpty());
    QCOMPARE(notices.errors().first(),
             QStringLiteral("error %1 Server sent an overlong reply line").arg(ComponentError::ProtocolViolation));
    QTRY_VERIFY(ftp.isIdle());
    // The oversized text may not be kept as the last reply either.
    QVERIFY(ftp.lastReply().size() < 100);
}

// Here each line is short, so the limit on a line does not help; it is the reply as a whole that
// has no end.
void TestFtpClient::floodEndsConnection()
{
    QByteArray flood = "220-Welcome\r\n";
    // Adds continuation lines until at least 512 KiB are reached, and no line of the form "220"
    // and a blank ever closes the reply. Without a limit on the total the client would wait at
    // Base for good.
    while (flood.size() < 512 * 1024)
        flood += "220-and more and more and more and more and more and more and more\r\n";
    ScriptedServer server(flood, {});
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    QVERIFY(ftp.connectToHost(server.hostPort()));
    QTRY_VERIFY(!notices.errors().isEmpty());
    QCOMPARE(notices.errors().first().section(QLatin1Char(' '), 1, 1).toInt(), ComponentError::ProtocolViolation);
    QTRY_VERIFY(ftp.isIdle());
    QVERIFY(!notices.contains(QStringLiteral("protocol 1")));
}

void TestFtpClient::passwordNeverInReplyText()
{
    const QString password = QStringLiteral("Very$ecret7");
    ScriptedServer server("220 ready\r\n",
                          {Rule{"331 send it\r\n"}, Rule{"530 Password Very$ecret7 is wrong\r\n"}, Rule{"221 bye\r\n"}});
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    QVERIFY(ftp.connectToHost(server.hostPort()));
    QTRY_COMPARE(ftp.protocolState(), ProtocolState::Authorization);
    QVERIFY(ftp.authenticate(QStringLiteral("u"), password));
    QTRY_VERIFY(!notices.errors().isEmpty());
    // The mask has eight stars for a password of 11 characters, and the same eight for a single
    // letter in the next test, so its length gives nothing away.
    QCOMPARE(ftp.lastReply(), QStringLiteral("530 Password ******** is wrong"));
    QVERIFY(!notices.notices.join(QLatin1Char('\n')).contains(password));
    quitAndWait(ftp, notices);
    QVERIFY(!ftp.lastReply().contains(password));
}

// Masking must hide an echoed password without mangling ordinary text. With the password "p", the
// words "please" and "proceed" stay whole while "p" standing alone is replaced. The tab row shows
// that a password may itself contain white space, so cutting the reply at blanks and tabs and
// comparing the pieces would miss it.
void TestFtpClient::maskedOnlyAsAWholeToken_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("reply"); // to PASS
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("loggedOn");
    QTest::newRow("one letter, inside words") << QStringLiteral("p") << QByteArray("230 Login successful, please proceed")
                                              << QStringLiteral("230 Login successful, please proceed") << true;
    QTest::newRow("one letter, echoed") << QStringLiteral("p") << QByteArray("530 Password p rejected")
                                        << QStringLiteral("530 Password ******** rejected") << false;
    QTest::newRow("tab inside, echoed") << QStringLiteral("a\tb") << QByteArray("530 Password a\tb rejected")
                                        << QStringLiteral("530 Password ******** rejected") << false;
    // As Kestrix.INI holds it, a Latin-1 byte outside UTF-8.
    QTest::newRow("8-bit byte, echoed") << ByteText::decode("caf\xE9") << QByteArray("530 Password caf\xE9 rejected")
                                        << QStringLiteral("530 Password ******** rejected") << false;
}

void TestFtpClient::maskedOnlyAsAWholeToken()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, reply);
    QFETCH(QString, shown);
    QFETCH(bool, loggedOn);
    ScriptedServer server("220 ready\r\n",
                          {Rule{"331 Please specify the password.\r\n"}, Rule{reply + "\r\n"}, Rule{"221 bye\r\n"}});
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    QVERIFY(ftp.connectToHost(server.hostPort()));
    QTRY_COMPARE(ftp.protocolState(), ProtocolState::Authorization);
    QVERIFY(ftp.authenticate(QStringLiteral("u"), password));
    QTRY_VERIFY(notices.contains(QStringLiteral("logonComplete")) || !notices.errors().isEmpty());
    QCOMPARE(notices.contains(QStringLiteral("logonComplete")), loggedOn);
    QCOMPARE(ftp.lastReply(), shown);
    if (!loggedOn)
        QCOMPARE(notices.errors().first(), QStringLiteral("error %1 ").arg(ComponentError::ServerRefused) + shown);
    // The password goes out as the bytes the settings hold.
    QCOMPARE(server.rawTranscript.value(1), "PASS " + ByteText::encode(password));
    quitAndWait(ftp, notices);
}

void TestFtpClient::cancelAbandonsTransfer()
{
    ScriptedServer server("220 ready\r\n",
                          {
                              Rule{"230 in\r\n"},
                              Rule{"200 ok\r\n"},
                              Rule{"229 ok {epsv}\r\n"},
                              Rule{"150 go\r\n"},
                              Rule{"221 bye\r\n"},
                          });
    // The server leaves the data unread, and 16 MiB are far more than the client's queue and the
    // socket buffers take in, so the transfer is certain to be under way when it is cancelled.
    server.stallData = true;
    QtFtpClient ftp;
    NoticeRecorder notices(&ftp);
    connectAndLogOn(ftp, notices, server.hostPort(), QStringLiteral("u"), QStringLiteral("secret-p"));
    const QString local = m_dir.filePath(QStringLiteral("stalled.htm"));
    QFile file(local);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(randomBytes(16 * 1024 * 1024));
    file.close();
    QVERIFY(ftp.putFile(local, QStringLiteral("stalled.htm")));
    QTRY_VERIFY(notices.contains(QStringLiteral("transfer 1")));
    QVERIFY(ftp.isBusy());
    // Cancelling drops the whole connection and not just the transfer, so the quit() that follows
    // has nothing left to do. The 221 rule goes unused.
    ftp.cancel();
    // Idle at once, so the next attempt may connect straight away.
    QVERIFY(!ftp.isBusy());
    QVERIFY(ftp.isIdle());
    ftp.quit();
    QVERIFY(ftp.isIdle());
    // Lets late notices and commands arrive before the final checks. STOR must still be the last
    // command, with no ABOR or QUIT behind it, and an upload cancelled by the caller may not be
    // reported as an error.
    QTest::qWait(50);
    QVERIFY(server.transcript.last().startsWith(QStringLiteral("STOR")));
    QVERIFY(!notices.contains(QStringLiteral("transfer 5")));
    QVERIFY(notices.errors().isEmpty());
}

void TestFtpClient::quitWithoutAnswerStillCloses()
{
    // QUIT gets no answer: the connection is closed after the grace time.
    ScriptedServer server("220 ready\r\n", {Rule{"230 in\r\n"}, Rule{QByteArray()}});
    QtFtpClient ftp;
    ftp.setQuitGraceMs(200);
    NoticeRecorder notices(&ftp);
    connectAndLogOn(ftp, notices, server.hostPort(), QStringLiteral("u"), QStringLiteral("secret-p"));
    ftp.quit();
    // quit() returns with the client in Closing and still busy; it is the answer or the end of the
    // grace time that makes it idle.
    QCOMPARE(ftp.connectionState(), ConnectionState::Closing);
    QVERIFY(ftp.isBusy());
    // Half of the 200 ms grace time: a client that closes without waiting for the answer is caught
    // here, and one that waits for ever by the timed check below.
    QTest::qWait(100);
    QVERIFY(!ftp.isIdle());
    QTRY_VERIFY_WITH_TIMEOUT(ftp.isIdle(), 2000);
    // A server that does not answer QUIT is no failure worth reporting, as the work was finished
    // by then.
    QVERIFY(notices.errors().isEmpty());
    QCOMPARE(server.transcript.last(), QStringLiteral("QUIT"));
}

// Runs the tests on a QCoreApplication, so an event loop is there for sockets and timers but no
// display is needed.
QTEST_GUILESS_MAIN(TestFtpClient)
#include "tst_ftpclient.moc"
