// The SFTP client against OpenSSH's sshd (the sshd fixture): log-on by
// password and by key, the host key checked against the test's own
// known_hosts, the page put beside its target and renamed over it, and
// every failure with its reason. A proxy the test runs cuts or stalls the
// connection in the middle of an upload.

#include "KnownHosts.h"
#include "NoticeRecorder.h"
#include "PeerInfo.h"
#include "SftpClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <QtTest>

#include <sys/stat.h>

namespace {

// A file that cannot be opened gives a marker text instead of an empty array, so a comparison with
// the expected page fails and shows the reason in its output.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The mask 07777 keeps the permission bits with setuid, setgid and sticky and drops the file type.
// A failed stat gives -1, which no real mode can equal, so a missing file fails the comparison
// with 0644 or 0600.
int modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Truncates what was there, and the QFile destructor flushes and closes, so the bytes are on disk
// when this returns. QVERIFY2 leaves only this helper: the failure is recorded, but the calling
// test function runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(bytes);
}

// Forwards one client connection to the server; after cutAfter bytes from
// the client it either drops both ends (cut) or stops passing anything on
// (stall), as a line that dies or a server that hangs would.
class Proxy : public QObject
{
public:
    // PlainRename: no proxy, the server's port that refuses posix-rename.
    enum class Fault { None, Cut, Stall, PlainRename };

    // The count in cutAfter covers only bytes from the client, so the log-on traffic counts
    // towards it as well as the page itself.
    Proxy(quint16 target, Fault fault, qint64 cutAfter)
        : m_target(target)
        , m_fault(fault)
        , m_cutAfter(cutAfter)
    {
        // Port 0 lets the system pick a free port. Listening starts here, so port() is valid as
        // soon as the object exists and can go into known_hosts before the client connects.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, &Proxy::accept);
    }
    quint16 port() const { return m_server.serverPort(); }
    // Goes from false to true once and is not reset. It stops both directions, and publishes()
    // reads it to prove that the fault really struck.
    bool faulted = false;

private:
    // Serves one client at a time: a second connection would overwrite both pointers. Bytes from
    // the client may be written upstream before that connection is up; QTcpSocket holds them in
    // its write buffer until then.
    void accept()
    {
        m_client = m_server.nextPendingConnection();
        m_upstream = new QTcpSocket(this);
        m_upstream->connectToHost(QHostAddress::LocalHost, m_target);
        connect(m_client, &QTcpSocket::readyRead, this, &Proxy::fromClient);
        // After the fault the server's bytes stay unread in the upstream socket, so in the stalled
        // case the client sees an open connection on which no further answer comes.
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] {
            if (!faulted)
                m_client->write(m_upstream->readAll());
        });
    }
    // The chunk that takes the count past the limit is dropped whole. With a limit of 307200,
    // 300000 bytes seen and a chunk of 16384, the count becomes 316384 and none of that chunk is
    // passed on. The server therefore never gets more than the limit.
    void fromClient()
    {
        const QByteArray bytes = m_client->readAll();
        // The bytes were read above and are thrown away here. Draining the socket lets the client
        // go on writing, so a stall shows itself as missing answers rather than as a full send
        // buffer.
        if (faulted)
            return;
        m_seen += bytes.size();
        if (m_fault != Fault::None && m_seen > m_cutAfter) {
            faulted = true;
            if (m_fault == Fault::Cut) {
                // abort() closes at once and discards what is still waiting to be written, where a
                // normal close would first try to send it. A stall skips this and leaves both
                // sockets open.
                m_client->abort();
                m_upstream->abort();
            }
            return;
        }
        m_upstream->write(bytes);
    }

    QTcpServer m_server;
    // QPointer turns null by itself if its socket is deleted. The sockets belong to others: the
    // client socket is a child of m_server, the upstream one a child of the proxy.
    QPointer<QTcpSocket> m_client;
    QPointer<QTcpSocket> m_upstream;
    quint16 m_target;
    Fault m_fault;
    qint64 m_cutAfter;
    qint64 m_seen = 0;
};

// Accepts and sends what an FTP server greets with, or nothing at all.
class OtherServer : public QObject
{
public:
    // The greeting is captured by value, because the lambda runs long after the constructor's
    // reference argument has gone. With an empty greeting the connection is accepted and simply
    // stays open and silent.
    explicit OtherServer(const QByteArray &greeting)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this, greeting] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            if (!greeting.isEmpty())
                socket->write(greeting);
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

} // namespace

// Qt Test runs init() before every test function and every data row, and the slots ending in _data
// fill the table for the slot they are named after. The tests share the fixture's description in
// m_info and the temporary HOME in m_home; run() carries a whole upload for those that need one.
class TestSftpClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void publishes_data();
    void publishes();
    void unknownHostKeySendsNoAuthentication();
    void acceptedKeyIsOneOpenSshAccepts();
    void cancelReturnsIdleAtOnce();
    void invalidHostFailsAtOnce_data();
    void invalidHostFailsAtOnce();

private:
    // Good records the server's own key, Changed records another key under the same host name, and
    // None leaves known_hosts out altogether. The test table holds these as int, and publishes()
    // casts them back.
    enum class Known { Good, None, Changed };
    void writeKnownHosts(Known known);
    // Connects, logs on and puts; the outcome is "uploaded" or the first
    // error notice's text.
    QString run(SftpClient &sftp, NoticeRecorder &notices, quint16 port, const QString &user,
                const QString &password, const QString &localPath, const QString &remoteName);

    PeerInfo m_info;
    QTemporaryDir m_home;
    QByteArray m_savedHome;
};

// Runs once before the tests. If the sshd fixture is not there, the QVERIFY2 fails here and Qt
// Test runs none of the test functions.
void TestSftpClient::initTestCase()
{
    m_info = PeerInfo::load(QStringLiteral("sshd"));
    QVERIFY2(m_info.isValid(), qPrintable(m_info.error));
    // The user's own ~/.ssh is never read: HOME is the test's.
    qputenv("HOME", m_home.path().toUtf8());
    // An agent inherited from the environment could offer keys of its own and change how a log-on
    // ends. The agent row sets this variable again for its own agent.
    qunsetenv("SSH_AUTH_SOCK");
}

// An emptied .ssh means no known_hosts and no key file from the row before. The tests rely on it:
// QFile::copy refuses to overwrite, so a leftover id_ed25519 would fail the next copy.
void TestSftpClient::init()
{
    QDir(m_home.path() + QStringLiteral("/.ssh")).removeRecursively();
    QVERIFY(QDir().mkpath(m_home.path() + QStringLiteral("/.ssh")));
    // Each case finds the server's folders as it leaves them.
    for (const QString &dir : {m_info.text("www"), m_info.text("home") + QStringLiteral("/www")}) {
        // Hidden files are listed too, so a temporary file with a leading dot cannot survive into
        // the next row, where the check for leftovers would blame the wrong upload. Subfolders
        // stay.
        for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(dir + QLatin1Char('/') + name);
    }
}

// Writes two entries, a plain one for an unrelated host and a hashed one for the server, so the
// client has to pass over the first and match the second by computing its hash.
void TestSftpClient::writeKnownHosts(Known known)
{
    // init() has already emptied .ssh, so returning here leaves no known_hosts at all rather than
    // an empty one.
    if (known == Known::None)
        return;
    // The key file ends in a newline, which would split the entry; trimmed() removes it before the
    // line is put together.
    const QByteArray key = readAll(m_info.text(known == Known::Good ? "host_key_pub" : "other_host_key_pub")).trimmed();
    // OpenSSH's hashed form for one of the entries: |1|salt|HMAC-SHA1(salt, name).
    const QByteArray name = QStringLiteral("[127.0.0.1]:%1").arg(m_info.port()).toUtf8();
    // The SHA-1 of a fixed word serves as salt because it has 20 bytes, the length OpenSSH uses,
    // and is the same in each run.
    const QByteArray salt = QCryptographicHash::hash("salt", QCryptographicHash::Sha1);
    const QByteArray mac = QMessageAuthenticationCode::hash(name, salt, QCryptographicHash::Sha1);
    writeFile(KnownHosts::filePath(), "other.example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIJ8bHs8eB1L0cH1n1n2Xz0R3Tt4y1Wy1jM8b2x3Yw9aB\n"
                                       "|1|" + salt.toBase64() + "|" + mac.toBase64() + " " + key + "\n");
}

// Refusals come back in two ways: as a CallResult from the call itself, or later as an error
// notice while the event loop runs. After each step both are checked before the next one starts,
// so the returned text belongs to the step that failed.
QString TestSftpClient::run(SftpClient &sftp, NoticeRecorder &notices, quint16 port, const QString &user,
                            const QString &password, const QString &localPath, const QString &remoteName)
{
    sftp.setSecret(password);
    {
        // The guard covers the call alone and is gone before the waiting starts. publishes() later
        // requires that the recorder's synchronous() list is empty.
        NoticeRecorder::CallGuard guard(notices);
        const CallResult connected = sftp.connectToHost(QStringLiteral("sftp://127.0.0.1:%1").arg(port));
        if (!connected)
            return connected.description;
    }
    // Reads the recorder anew each time it is called. The first error is taken so that later ones,
    // which may only follow from it, do not hide the cause.
    auto firstError = [&] {
        const QStringList errors = notices.errors();
        return errors.isEmpty() ? QString() : errors.first();
    };
    // qWaitFor runs the event loop and returns as soon as either condition holds; the 30 seconds
    // are only the upper limit. Including the error in the condition ends a failed connect early.
    if (!QTest::qWaitFor([&] { return sftp.protocolState() == ProtocolState::Authorization || !firstError().isEmpty(); },
                         30000))
        return QStringLiteral("no answer to the connect");
    // An error may have ended the wait just as well as the state, so it has to be ruled out before
    // authenticate().
    if (!firstError().isEmpty())
        return firstError();
    {
        NoticeRecorder::CallGuard guard(notices);
        const CallResult result = sftp.authenticate(user, password);
        if (!result)
            return result.description;
    }
    if (!QTest::qWaitFor([&] { return notices.contains(QStringLiteral("logonComplete")) || !firstError().isEmpty(); },
                         30000))
        return QStringLiteral("no answer to the log-on");
    if (!firstError().isEmpty())
        return firstError();
    {
        NoticeRecorder::CallGuard guard(notices);
        const CallResult result = sftp.putFile(localPath, remoteName);
        if (!result)
            return result.description;
    }
    // Matched without a byte count, because this function does not know the size; publishes()
    // checks the count afterwards. The limit is longer than for the other steps, as the whole page
    // passes in this one.
    if (!QTest::qWaitFor([&] { return notices.contains(QStringLiteral("transfer 5")) || !firstError().isEmpty(); },
                         60000))
        return QStringLiteral("no end of the upload");
    if (!firstError().isEmpty())
        return firstError();
    return QStringLiteral("uploaded");
}

// Each row names the way of logging on, the state of known_hosts, the target, the page size and
// the fault. The outcome is compared as a part of the result, so an error text may carry more than
// the row gives.
void TestSftpClient::publishes_data()
{
    QTest::addColumn<QString>("account");   // "root" (key) or "user" (password)
    QTest::addColumn<QString>("password");  // "" for keys, "good", or a wrong one
    QTest::addColumn<QString>("key");       // "default", "link", "refused", "none"
    QTest::addColumn<int>("known");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("outcome");   // "uploaded" or a part of the error text

    const int good = int(Known::Good);
    const int none = int(Proxy::Fault::None);
    QTest::newRow("key, default file") << "root" << "" << "default" << good << "Kestrix.htm" << 3000 << none
                                       << "uploaded";
    // 716800 bytes are more than the 256 KiB OpenSSH accepts in one SFTP message, so this page has
    // to go in several writes. The smaller pages need not.
    QTest::newRow("key, the link's file") << "root" << "" << "link" << good << "Kestrix.htm" << 700 * 1024 << none
                                          << "uploaded";
    QTest::newRow("key in ssh-agent") << "root" << "" << "agent" << good << "Kestrix.htm" << 3000 << none
                                      << "uploaded";
    // An old page lies at the target before the upload, and a plain SFTP rename does not replace
    // an existing file. This row passes only if the client copes with that.
    QTest::newRow("server without posix-rename") << "root" << "" << "default" << good << "Kestrix.htm" << 3000
                                                 << int(Proxy::Fault::PlainRename) << "uploaded";
    QTest::newRow("password") << "user" << "good" << "none" << good << "www/Kestrix.htm" << 5000 << none << "uploaded";
    QTest::newRow("wrong password") << "user" << "wrong-one" << "none" << good << "www/Kestrix.htm" << 10 << none
                                    << "SFTP: wrong user name or password";
    QTest::newRow("refused key") << "root" << "" << "refused" << good << "Kestrix.htm" << 10 << none
                                 << "SFTP: the server refused the keys of root";
    // publishes() fills %1 with the port and %2 with the fingerprint of the fixture's key.
    QTest::newRow("unknown host key") << "root" << "" << "default" << int(Known::None) << "Kestrix.htm" << 10 << none
                                      << "SFTP: the host key of [127.0.0.1]:%1 is not known: %2";
    QTest::newRow("changed host key") << "root" << "" << "default" << int(Known::Changed) << "Kestrix.htm" << 10
                                      << none << "SFTP: the host key of 127.0.0.1 has changed";
    QTest::newRow("permission denied") << "user" << "good" << "none" << good << "ro/Kestrix.htm" << 10 << none
                                       << "SFTP: permission denied on the server";
    QTest::newRow("disk full") << "user" << "good" << "none" << good << "full/Kestrix.htm" << 512 * 1024 << none
                               << "SFTP: the server's disk is full";
    // The page has 2097152 bytes and the proxy lets 307200 through, so the fault falls after the
    // log-on and well before the end of the page.
    QTest::newRow("cut during upload") << "root" << "" << "default" << good << "Kestrix.htm" << 2 * 1024 * 1024
                                       << int(Proxy::Fault::Cut) << "SFTP: the connection was lost during the upload";
    QTest::newRow("stalled during upload") << "root" << "" << "default" << good << "Kestrix.htm" << 2 * 1024 * 1024
                                           << int(Proxy::Fault::Stall) << "SFTP: the server stopped answering";
}

void TestSftpClient::publishes()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, key);
    QFETCH(int, known);
    QFETCH(QString, remote);
    QFETCH(int, size);
    QFETCH(int, fault);
    QFETCH(QString, outcome);

    // The fixture leaves this entry empty when it has no full disk to offer, and the row is then
    // skipped rather than failed.
    if (remote.startsWith(QLatin1String("full/")) && m_info.text("full").isEmpty())
        QSKIP("no tmpfs could be mounted for a full disk");
    writeKnownHosts(Known(known));
    const QString sshDir = KnownHosts::sshDirectory();
    // Only this kind of row puts a key under its default name. The link and refused rows hand over
    // a path further down, the agent row uses the socket, and the password rows have no key.
    if (key == QLatin1String("default"))
        QVERIFY(QFile::copy(m_info.text("client_key"), sshDir + QStringLiteral("/id_ed25519")));
    // An agent of the test's own holds the key; no key file is on disk.
    QProcess agent;
    // Runs on every way out, also when a failing QVERIFY returns early, so no agent or socket
    // variable reaches the next row. It is declared after the process and so runs before that is
    // destroyed. Where no agent was started, terminate() and the wait have nothing to do.
    auto stopAgent = qScopeGuard([&] {
        qunsetenv("SSH_AUTH_SOCK");
        agent.terminate();
        agent.waitForFinished(10000);
    });
    if (key == QLatin1String("agent")) {
        const QString socket = m_home.path() + QStringLiteral("/agent.sock");
        // A socket file left behind would satisfy the wait below before the new agent listens.
        QFile::remove(socket);
        // With -D ssh-agent stays in the foreground, so the QProcess is the agent itself and
        // terminate() reaches it. With -a the socket path is known in advance.
        agent.start(QStringLiteral("ssh-agent"), {QStringLiteral("-D"), QStringLiteral("-a"), socket});
        QVERIFY(agent.waitForStarted());
        // A started process need not be listening yet; ssh-add can only work once the socket
        // exists.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 10000);
        // Must come before ssh-add starts, since the child process inherits the environment as it
        // is at that moment.
        qputenv("SSH_AUTH_SOCK", socket.toUtf8());
        QProcess add;
        add.start(QStringLiteral("ssh-add"), {m_info.text("client_key")});
        QVERIFY(add.waitForFinished(10000));
        QCOMPARE(add.exitCode(), 0);
    }

    // The key account's page names are relative to the www folder, the password account's to its
    // home. So www/Kestrix.htm of the password row lies in www below that home.
    const bool root = account == QLatin1String("root");
    const QString serverDir = root ? m_info.text("www") : m_info.text("home");
    const QString target = serverDir + QLatin1Char('/') + remote;
    // The page already there stays whole unless the new one replaces it.
    const QByteArray oldPage = "<html>the old page</html>\n";
    if (!remote.startsWith(QLatin1String("ro/")) && !remote.startsWith(QLatin1String("full/"))) {
        writeFile(target, oldPage);
    }
    // Left uninitialized because the loop sets every byte. Random values from 0 to 255 include
    // zero bytes and line ends, so a text conversion or a cut at a zero byte would show up.
    QByteArray content(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        content[i] = char(QRandomGenerator::global()->bounded(256));
    const QString local = m_home.path() + QStringLiteral("/page.htm");
    writeFile(local, content);

    SftpClient sftp;
    // Keeps the stalled row short: the client has to give up by itself long before run() stops
    // waiting for the upload.
    sftp.setStepTimeoutSeconds(2);
    if (key == QLatin1String("link"))
        sftp.setKeyFile(m_info.text("client_key"));
    else if (key == QLatin1String("refused"))
        sftp.setKeyFile(m_info.text("refused_key"));
    // Made before the first call so that no notice is missed, and declared after the client so
    // that it is destroyed first.
    NoticeRecorder notices(&sftp);
    // Built for every row, but only the cut and stall rows are sent to its port; the others go
    // straight to one of the server's ports.
    Proxy proxy(quint16(m_info.port()), Proxy::Fault(fault), 300 * 1024);
    const quint16 port = fault == int(Proxy::Fault::None)  ? quint16(m_info.port())
        : fault == int(Proxy::Fault::PlainRename)           ? quint16(m_info.port("plain_rename_port"))
                                                            : proxy.port();
    const QString user = root ? QStringLiteral("root") : m_info.text("user");
    const QString pass = password == QLatin1String("good") ? m_info.text("password") : password;
    if (fault == int(Proxy::Fault::None))
        writeKnownHosts(Known(known));
    else {
        // The proxy's port is the host's port as far as the client knows.
        const QByteArray hostKey = readAll(m_info.text("host_key_pub")).trimmed();
        writeFile(KnownHosts::filePath(), QStringLiteral("[127.0.0.1]:%1 ").arg(port).toUtf8() + hostKey + "\n");
    }
    // The first arg() replaces %1, the second the %2 that is left. The check keeps arg() away from
    // texts without a marker, where Qt would only print a warning.
    if (outcome.contains(QLatin1String("%1")))
        outcome = outcome.arg(m_info.port()).arg(m_info.text("fingerprint"));

    const QString result = run(sftp, notices, port, user, pass, local, remote);
    QVERIFY2(result.contains(outcome), qPrintable(result + QStringLiteral(" | expected: ") + outcome));
    QVERIFY2(notices.synchronous().isEmpty(), qPrintable(notices.synchronous().join(QLatin1Char('\n'))));
    // Without this a row could pass on an error that came before the proxy had done anything.
    if (fault == int(Proxy::Fault::Cut) || fault == int(Proxy::Fault::Stall))
        QVERIFY(proxy.faulted);

    if (outcome == QLatin1String("uploaded")) {
        QCOMPARE(readAll(target), content);
        // The mode must be that of the newly published file, whatever the old page had.
        QCOMPARE(modeOf(target), 0644);
        QVERIFY(notices.contains(QStringLiteral("transfer 1 0")));
        QVERIFY(notices.contains(QStringLiteral("transfer 5 %1").arg(size)));
        // Nothing is left beside the page.
        QCOMPARE(QDir(QFileInfo(target).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(target).fileName()});
    } else if (QFile::exists(target) || !remote.startsWith(QLatin1String("ro/"))) {
        // A failed upload must leave the old page byte for byte. The full folder was given no old
        // page, and the read-only one is looked at only if a file exists there.
        if (!remote.startsWith(QLatin1String("full/")))
            QCOMPARE(readAll(target), oldPage);
    }
    // No event loop turn lies between these two lines, so quit() has to leave the client idle by
    // the time it returns, after a failed upload too.
    sftp.quit();
    QVERIFY(sftp.isIdle());
}

// init() has emptied .ssh and no known_hosts is written, so the host is unknown. A key the server
// would accept is in place, so a missing log-on cannot be put down to a missing key.
void TestSftpClient::unknownHostKeySendsNoAuthentication()
{
    // The key is refused after the key exchange, before any log-on: the
    // server's own log shows no authentication request of that connection.
    QVERIFY(QFile::copy(m_info.text("client_key"), KnownHosts::sshDirectory() + QStringLiteral("/id_ed25519")));
    const QString logPath = m_info.text("log");
    // The log already holds other connections. Reading from this size on leaves only what was
    // added after this point.
    const qint64 before = QFileInfo(logPath).size();

    SftpClient sftp;
    NoticeRecorder notices(&sftp);
    QSignalSpy unknown(&sftp, &SftpClient::hostKeyUnknown);
    sftp.setSecret(QString());
    QVERIFY(sftp.connectToHost(QStringLiteral("sftp://127.0.0.1:%1").arg(m_info.port())));
    QTRY_VERIFY_WITH_TIMEOUT(!notices.errors().isEmpty(), 30000);
    QVERIFY2(notices.errors().first().contains(m_info.text("fingerprint")), qPrintable(notices.errors().first()));
    QCOMPARE(unknown.count(), 1);
    QCOMPARE(sftp.lastUnknownHostKey().fingerprint, m_info.text("fingerprint"));
    QTRY_VERIFY(sftp.isIdle());
    // Trying to log on anyway is refused by the client itself.
    QVERIFY(!sftp.authenticate(QStringLiteral("root"), QString()));

    // Opens the file afresh on each call because sshd keeps adding to it. If it cannot be read the
    // result is empty, and the wait below simply tries again.
    auto newLog = [&] {
        QFile log(logPath);
        if (!log.open(QIODevice::ReadOnly) || !log.seek(before))
            return QByteArray();
        return log.readAll();
    };
    // sshd has logged the connection up to its end.
    QTRY_VERIFY_WITH_TIMEOUT(newLog().contains("Connection closed by") || newLog().contains("Disconnected from")
                                 || newLog().contains("Connection reset by"),
                             30000);
    const QByteArray log = newLog();
    QVERIFY2(log.contains("Connection from 127.0.0.1"), log.constData());
    // Shows that the key exchange was finished and that the log is detailed enough to tell.
    // Without it the two absences checked next would prove little.
    QVERIFY2(log.contains("SSH2_MSG_NEWKEYS received"), log.constData());
    QVERIFY2(!log.contains("userauth-request"), log.constData());
    QVERIFY2(!log.contains("SSH2_MSG_SERVICE_REQUEST"), log.constData());
}

void TestSftpClient::acceptedKeyIsOneOpenSshAccepts()
{
    // What a refused key's record appends is a line OpenSSH's own tools
    // find for the host, and the next connection is taken.
    QVERIFY(QFile::copy(m_info.text("client_key"), KnownHosts::sshDirectory() + QStringLiteral("/id_ed25519")));
    SftpClient sftp;
    NoticeRecorder notices(&sftp);
    QVERIFY(sftp.connectToHost(QStringLiteral("sftp://127.0.0.1:%1").arg(m_info.port())));
    // The first connection is meant to be refused; what counts is the record of the host key that
    // it leaves behind.
    QTRY_VERIFY_WITH_TIMEOUT(sftp.lastUnknownHostKey().isValid(), 30000);
    QString reason;
    QVERIFY2(KnownHosts::append(sftp.lastUnknownHostKey(), &reason), qPrintable(reason));
    QCOMPARE(modeOf(KnownHosts::filePath()), 0600);

    QProcess keygen;
    // With -F ssh-keygen looks up a host name in the file given by -f, prints the matching entries
    // and exits with 0 if there are some.
    keygen.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-F"), QStringLiteral("[127.0.0.1]:%1").arg(m_info.port()),
                                                QStringLiteral("-f"), KnownHosts::filePath()});
    QVERIFY(keygen.waitForFinished(30000));
    QCOMPARE(keygen.exitCode(), 0);
    // A public key file holds type, key and comment separated by spaces, so value(1) is the key
    // itself, which has to appear in the printed entry.
    QVERIFY2(keygen.readAllStandardOutput().contains(readAll(m_info.text("host_key_pub")).split(' ').value(1)),
             "ssh-keygen -F does not find the host key");

    QTRY_VERIFY(sftp.isIdle());
    // The refusal's error is still recorded, and run() returns the first error it finds; without
    // clearing, the second connection would seem to fail at once.
    notices.clear();
    const QString local = m_home.path() + QStringLiteral("/page.htm");
    writeFile(local, "accepted\n");
    QCOMPARE(run(sftp, notices, quint16(m_info.port()), QStringLiteral("root"), QString(), local,
                 QStringLiteral("accepted.htm")),
             QStringLiteral("uploaded"));
    QCOMPARE(readAll(m_info.text("www") + QStringLiteral("/accepted.htm")), QByteArray("accepted\n"));
    sftp.quit();
}

void TestSftpClient::cancelReturnsIdleAtOnce()
{
    // A server that never answers: cancel leaves the client idle when it
    // returns, and a new connection can follow at once.
    OtherServer silent({});
    SftpClient sftp;
    NoticeRecorder notices(&sftp);
    QVERIFY(sftp.connectToHost(QStringLiteral("sftp://127.0.0.1:%1").arg(silent.port())));
    QVERIFY(!sftp.isIdle());
    // Gives the TCP connection time to come up, so the cancel meets a session that is waiting for
    // the server's greeting.
    QTest::qWait(50);
    sftp.cancel();
    QVERIFY(sftp.isIdle());
    QVERIFY(!sftp.isBusy());
    // Here the cancel follows with no event loop turn in between, so it meets a connection that
    // has only just been started.
    QVERIFY(sftp.connectToHost(QStringLiteral("sftp://127.0.0.1:%1").arg(silent.port())));
    sftp.cancel();
    QVERIFY(sftp.isIdle());
    // No notice of the abandoned sessions comes after the cancel's own.
    QTest::qWait(100);
    QVERIFY(notices.errors().isEmpty());
    // A late notice from either abandoned session would stand behind this one in the list.
    QCOMPARE(notices.notices.last(), QStringLiteral("state 6"));
}

// A host without a scheme is a keyword that the test replaces by an address. The outcome "at once"
// is no error text but marks a refusal by the call's own return value.
void TestSftpClient::invalidHostFailsAtOnce_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("not SSH") << QStringLiteral("ftp-greeting") << QStringLiteral("is not an SSH server");
    QTest::newRow("stalled at the greeting") << QStringLiteral("silent") << QStringLiteral("did not answer in time");
    QTest::newRow("no port") << QStringLiteral("sftp://127.0.0.1:") << QStringLiteral("at once");
    QTest::newRow("empty") << QStringLiteral("sftp://") << QStringLiteral("at once");
}

void TestSftpClient::invalidHostFailsAtOnce()
{
    QFETCH(QString, host);
    QFETCH(QString, outcome);
    OtherServer ftp("220 ProFTPD Server ready.\r\n");
    OtherServer silent({});
    SftpClient sftp;
    sftp.setStepTimeoutSeconds(1);
    NoticeRecorder notices(&sftp);
    if (host == QLatin1String("ftp-greeting"))
        host = QStringLiteral("sftp://127.0.0.1:%1").arg(ftp.port());
    else if (host == QLatin1String("silent"))
        host = QStringLiteral("sftp://127.0.0.1:%1").arg(silent.port());
    const CallResult result = sftp.connectToHost(host);
    // These addresses are refused by connectToHost() itself, so the client must be idle already
    // and no notice is waited for.
    if (outcome == QLatin1String("at once")) {
        QVERIFY(!result);
        QVERIFY(sftp.isIdle());
        return;
    }
    // The address is well formed here, so the call succeeds and the failure arrives later as an
    // error notice.
    QVERIFY(result);
    QTRY_VERIFY_WITH_TIMEOUT(!notices.errors().isEmpty(), 30000);
    QVERIFY2(notices.errors().first().contains(outcome), qPrintable(notices.errors().first()));
    QTRY_VERIFY(sftp.isIdle());
}

QTEST_GUILESS_MAIN(TestSftpClient)
#include "tst_sftpclient.moc"
