// The hostile-peer matrix: the real program (kestrix --headless) against
// scripted FTP, POP3 and RFC 868 servers on 127.0.0.1 that misbehave. Each
// row states what the program must do: take its error path, send nothing it
// should not, end the attempt within its own time limits, and say why on
// standard output and in Kestrix.LOG. The clock is never set: the program
// runs without the right to set it and without a system bus to ask.
#include "CheckIpResponder.h"
#include "ScriptedServer.h"
#include "StunResponder.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

enum class Peer { Ftp, FtpTls, Pop, Time, Stun };

enum class Manner {
    Flood,            // a multi-line greeting that never ends
    ByteByByte,       // a good session, every byte of every reply apart
    OneByteASecond,   // the greeting trickles in
    TenMegabyteLine,  // a line without end
    ForeignPasv,      // 227 names another host
    AnswerAfterClose, // more replies after the one to QUIT, then the close
    CutDuringUpload,  // the connection drops after 150 and some data
    RestartAfterData, // 350 where the upload's completion belongs
    AuthTlsPlaintext, // 234 to AUTH TLS, then plain text instead of a handshake
    FtpEchoPassword,  // the greeting echoes the password
    CheckIpCss,       // the check-ip page has CSS (li::before, a::before) ahead of the address
    ExpiredCertificate,
    WrongNameCertificate,
    PopRefused,       // -ERR greeting
    PopFlood,
    PopBadStat,
    PopStall,
    PopEchoPassword,  // the greeting echoes the password
    ImapHugeLiteral,  // a literal of 2 GB announced
    ImapTenMegabyteLine,
    ImapUntaggedFlood,
    TimeBytes0,
    TimeBytes3,
    TimeBytes5,
    StunControlReason, // an error response whose reason breaks the line and sends an escape sequence
};

// The shortest step time limit the program takes (it raises less to 10).
constexpr int LogonTimeoutSeconds = 10;
const QByteArray Password = "Hostile-Secret-42";
const QByteArray PageText = "<p>NOT.ON.LINE.NOW</p>\r\n";
// The two ends a POP3 flood may come to (see its row).
const QByteArray PopFloodRefused = "message: Server sent too much without being asked";
const QByteArray PopFloodTakenAsReplies = "message: Malformed STAT reply: +OK and more";

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<ScriptedServer::Rule> goodFtpSession(const QByteArray &quitReply = "221 Bye\r\n")
{
    using R = ScriptedServer::Rule;
    return {R{"331 Password please\r\n"}, R{"230 Logged in\r\n"}, R{"200 Type set\r\n"},
            R{"229 Entering Extended Passive Mode {epsv}\r\n"}, R{"150 Go ahead\r\n", "226 Stored\r\n"},
            R{quitReply, {}, ScriptedServer::After::CloseControl}};
}

// The password scrambled as Kestrix.INI holds it, with a key of the test's
// own (given to the program as KESTRIX_SCRAMBLE_KEY).
const QByteArray ScrambleKey = "hostile-matrix-key";
QByteArray scrambledHex(const QByteArray &text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i)
        out += char(quint8(text[i]) ^ quint8(ScrambleKey[i % ScrambleKey.size()]));
    return out.toHex().toUpper();
}

} // namespace

class TestHostile : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void matrix_data();
    void matrix();

private:
    QTemporaryDir m_certs;
};

void TestHostile::initTestCase()
{
    QVERIFY(m_certs.isValid());
    const int made = QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                       {QStringLiteral(KX_HOSTILE_DIR "/make_certs.py"), m_certs.path()});
    QCOMPARE(made, 0);
}

void TestHostile::matrix_data()
{
    QTest::addColumn<int>("manner");
    QTest::addColumn<QByteArray>("said");      // on standard output and in the log
    QTest::addColumn<QByteArray>("logged");    // in Kestrix.LOG
    QTest::addColumn<int>("withinSeconds");    // from the start: the program's own limits and a margin

    // The step's time limit, and a margin for a loaded machine.
    const int logon = LogonTimeoutSeconds + 8;
    QTest::newRow("FTP: endless multi-line greeting (flood)")
        << int(Manner::Flood) << QByteArray("message: Server sent too much") << QByteArray("FTP error ") << logon;
    QTest::newRow("FTP: every byte apart, the upload still completes")
        << int(Manner::ByteByByte) << QByteArray("status: Online") << QByteArray("Online ") << 20;
    QTest::newRow("FTP: one byte a second, the logon time limit ends it")
        << int(Manner::OneByteASecond) << QByteArray("status: timeout...") << QByteArray("timeout...") << logon;
    QTest::newRow("FTP: a 10 MB line")
        << int(Manner::TenMegabyteLine) << QByteArray("status: FTP error") << QByteArray("FTP error ") << logon;
    QTest::newRow("FTP: PASV names another host, data goes to the server itself")
        << int(Manner::ForeignPasv) << QByteArray("status: Online") << QByteArray("Online ") << 20;
    QTest::newRow("FTP: replies after the one to QUIT")
        << int(Manner::AnswerAfterClose) << QByteArray("status: Online") << QByteArray("Online ") << 20;
    QTest::newRow("FTP: the connection drops during the upload")
        << int(Manner::CutDuringUpload) << QByteArray("status: FTP error") << QByteArray("FTP error ") << logon;
    QTest::newRow("FTP: 3xx after the data")
        << int(Manner::RestartAfterData) << QByteArray("status: FTP error") << QByteArray(":350 Restarting at 0")
        << logon;
    QTest::newRow("FTPES: AUTH TLS answered in plain text")
        << int(Manner::AuthTlsPlaintext) << QByteArray("message: TLS: the server sent text where the handshake")
        << QByteArray("FTP error ") << logon;
    QTest::newRow("FTPS: expired certificate")
        << int(Manner::ExpiredCertificate) << QByteArray("expired") << QByteArray("FTP error ") << logon;
    QTest::newRow("FTPS: certificate for another name")
        << int(Manner::WrongNameCertificate) << QByteArray("host name did not match") << QByteArray("FTP error ")
        << logon;
    QTest::newRow("FTP: a greeting that echoes the password")
        << int(Manner::FtpEchoPassword) << QByteArray("status: Online") << QByteArray("Online ") << 20;
    // The address is asked of a check-ip page (the probe's own is loopback);
    // what publishes is the page's address, no piece of its CSS.
    QTest::newRow("check-ip: CSS ahead of the address")
        << int(Manner::CheckIpCss) << QByteArray("status: Online") << QByteArray("public IP 203.0.113.9 from HTTP ") << 20;
    QTest::newRow("POP3: -ERR greeting")
        << int(Manner::PopRefused) << QByteArray("message: -ERR not today") << QByteArray("POP ERROR[") << logon;
    // A POP3 reply is one line: while the client asks nothing the flood is
    // refused as too much; once it has sent USER (which timing decides),
    // the flood's lines are its replies, and the third fails as a STAT
    // reply. Either way the visit ends on a protocol error, said and logged.
    QTest::newRow("POP3: flood after the greeting")
        << int(Manner::PopFlood) << QByteArray() << QByteArray("POP ERROR[") << logon;
    QTest::newRow("POP3: STAT without a count")
        << int(Manner::PopBadStat) << QByteArray("Malformed STAT reply") << QByteArray("POP ERROR[") << logon;
    QTest::newRow("POP3: greeting one byte a second, the visit ends in time")
        << int(Manner::PopStall) << QByteArray() << QByteArray("CheckMail") << logon;
    QTest::newRow("POP3: a greeting that echoes the password")
        << int(Manner::PopEchoPassword) << QByteArray() << QByteArray("POP Authorization | +OK hello ") << logon;
    // The server scripts the first connection: the check's visit (its
    // error line and the status) or the mailbox's idle connection (its
    // line), whichever connects first; the other finds the door closed.
    QTest::newRow("IMAP: a literal of 2 GB announced")
        << int(Manner::ImapHugeLiteral) << QByteArray() << QByteArray(":Server announced a literal too large") << logon;
    QTest::newRow("IMAP: a line of 10 MB")
        << int(Manner::ImapTenMegabyteLine) << QByteArray() << QByteArray(":Server sent an overlong reply line") << logon;
    QTest::newRow("IMAP: untagged responses without end")
        << int(Manner::ImapUntaggedFlood) << QByteArray() << QByteArray(":Server sent too much without being asked")
        << logon;
    // No reply at all is no reply of the wrong size: the time limit ends it.
    QTest::newRow("time: 0 bytes") << int(Manner::TimeBytes0) << QByteArray("message: timer server delay too big")
                                   << QByteArray() << 38;
    QTest::newRow("time: 3 bytes") << int(Manner::TimeBytes3) << QByteArray() << QByteArray("bad NTP reply from ")
                                   << 15;
    QTest::newRow("time: 5 bytes") << int(Manner::TimeBytes5) << QByteArray() << QByteArray("bad NTP reply from ")
                                   << 15;
    // The reason stays on its line, the escape sequence shown as text.
    QTest::newRow("STUN: error reason with a line break and an escape sequence")
        << int(Manner::StunControlReason) << QByteArray(": error 400 Bad?Forged log line?[31m\n")
        << QByteArray(": error 400 Bad?Forged log line?[31m; nothing to publish\r\n") << 20;
}

void TestHostile::matrix()
{
    QFETCH(int, manner);
    QFETCH(QByteArray, said);
    QFETCH(QByteArray, logged);
    QFETCH(int, withinSeconds);
    const Manner m = Manner(manner);
    using R = ScriptedServer::Rule;

    Peer peer = Peer::Ftp;
    if (m == Manner::AuthTlsPlaintext || m == Manner::ExpiredCertificate || m == Manner::WrongNameCertificate)
        peer = Peer::FtpTls;
    else if (m >= Manner::PopRefused && m <= Manner::ImapUntaggedFlood)
        peer = Peer::Pop;
    else if (m == Manner::StunControlReason)
        peer = Peer::Stun;
    else if (m >= Manner::TimeBytes0)
        peer = Peer::Time;

    const bool imap = m >= Manner::ImapHugeLiteral && m <= Manner::ImapUntaggedFlood;

    // The FTP and POP3 servers. The address probe's line to the link's
    // server comes first: it is held and never answered.
    std::unique_ptr<ScriptedServer> server;
    QByteArray tenMegabytes;
    switch (m) {
    case Manner::Flood: {
        QByteArray flood;
        while (flood.size() < 200 * 1024)
            flood += "220-and more and more and more and more and more\r\n";
        server = std::make_unique<ScriptedServer>("220-Welcome\r\n", QList<R>{});
        server->afterGreeting = flood;
        break;
    }
    case Manner::ByteByByte:
        server = std::make_unique<ScriptedServer>("220-Welcome\r\n220 Ready\r\n", goodFtpSession());
        server->chunkBytes = 1;
        break;
    case Manner::OneByteASecond:
        server = std::make_unique<ScriptedServer>("220 Welcome to the slowest server there is\r\n", goodFtpSession());
        server->chunkBytes = 1;
        server->chunkIntervalMs = 1000;
        break;
    case Manner::TenMegabyteLine:
        tenMegabytes.fill('A', 10 * 1024 * 1024);
        server = std::make_unique<ScriptedServer>("220 Welcome\r\n", goodFtpSession());
        server->afterGreeting = tenMegabytes; // the answer to USER never ends
        break;
    case Manner::ForeignPasv: {
        server = std::make_unique<ScriptedServer>(
            "220 Welcome\r\n",
            QList<R>{R{"331 Password please\r\n"}, R{"230 Logged in\r\n"}, R{"200 Type set\r\n"},
                     R{"500 EPSV not here\r\n"}, R{"227 Entering Passive Mode ({pasv})\r\n"},
                     R{"150 Go ahead\r\n", "226 Stored\r\n"}, R{"221 Bye\r\n", {}, ScriptedServer::After::CloseControl}});
        server->pasvHost = "10.9.8.7";
        break;
    }
    case Manner::AnswerAfterClose:
        server = std::make_unique<ScriptedServer>("220 Welcome\r\n",
                                                  goodFtpSession("221 Bye\r\n226 Late\r\n500 Later\r\n220 Hello again\r\n"));
        break;
    case Manner::CutDuringUpload: {
        QList<R> rules = goodFtpSession();
        rules[4] = R{"150 Go ahead\r\n", {}, ScriptedServer::After::CloseAfterDataBytes, 1};
        server = std::make_unique<ScriptedServer>("220 Welcome\r\n", rules);
        break;
    }
    case Manner::RestartAfterData: {
        QList<R> rules = goodFtpSession();
        rules[4] = R{"150 Go ahead\r\n", "350 Restarting at 0\r\n"};
        server = std::make_unique<ScriptedServer>("220 Welcome\r\n", rules);
        break;
    }
    case Manner::AuthTlsPlaintext:
        server = std::make_unique<ScriptedServer>(
            "220 Welcome\r\n", QList<R>{R{"234 Go ahead\r\n220 This is no handshake at all, just text\r\n"}});
        break;
    case Manner::FtpEchoPassword:
        server = std::make_unique<ScriptedServer>("220 Welcome " + Password + "\r\n", goodFtpSession());
        break;
    case Manner::CheckIpCss:
        server = std::make_unique<ScriptedServer>("220 Welcome\r\n", goodFtpSession());
        break;
    case Manner::PopRefused:
        server = std::make_unique<ScriptedServer>("-ERR not today\r\n", QList<R>{});
        break;
    case Manner::PopEchoPassword:
        server = std::make_unique<ScriptedServer>(
            "+OK hello " + Password + "\r\n",
            QList<R>{R{"+OK\r\n"}, R{"+OK\r\n"}, R{"+OK 0 0\r\n"}, R{"+OK bye\r\n", {}, ScriptedServer::After::CloseControl}});
        break;
    case Manner::PopFlood: {
        QByteArray flood;
        while (flood.size() < 200 * 1024)
            flood += "+OK and more and more and more and more and more\r\n";
        server = std::make_unique<ScriptedServer>("+OK ready\r\n", QList<R>{});
        server->afterGreeting = flood;
        break;
    }
    case Manner::PopBadStat:
        server = std::make_unique<ScriptedServer>(
            "+OK ready\r\n", QList<R>{R{"+OK\r\n"}, R{"+OK\r\n"}, R{"+OK lots of mail\r\n"}, R{"+OK bye\r\n"}});
        break;
    case Manner::ImapHugeLiteral:
        server = std::make_unique<ScriptedServer>("* OK ready\r\n", QList<R>{R{"* CAPABILITY {2147483648}\r\n"}});
        break;
    case Manner::ImapTenMegabyteLine:
        server = std::make_unique<ScriptedServer>("* OK ready\r\n", QList<R>{});
        server->afterGreeting = "* OK " + QByteArray(10 * 1024 * 1024, 'x');
        break;
    case Manner::ImapUntaggedFlood: {
        QByteArray flood;
        while (flood.size() < 3 * 1024 * 1024)
            flood += "* OK [ALERT] and more and more and more\r\n";
        server = std::make_unique<ScriptedServer>("* OK ready\r\n", QList<R>{});
        server->afterGreeting = flood;
        break;
    }
    case Manner::PopStall:
        server = std::make_unique<ScriptedServer>("+OK a very slow server says hello\r\n", QList<R>{});
        server->chunkBytes = 1;
        server->chunkIntervalMs = 1000;
        break;
    default:
        break;
    }
    if (server && peer != Peer::Pop)
        server->heldConnections = 1;

    // TLS from the first byte, with a certificate the program must refuse.
    QSslServer tls;
    QByteArray tlsPlaintext;
    if (m == Manner::ExpiredCertificate || m == Manner::WrongNameCertificate) {
        const QString stem = m_certs.filePath(m == Manner::ExpiredCertificate ? QStringLiteral("expired")
                                                                              : QStringLiteral("wrongname"));
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        const auto chain = QSslCertificate::fromPath(stem + QStringLiteral(".pem"));
        QVERIFY(!chain.isEmpty());
        config.setLocalCertificate(chain.first());
        config.setPrivateKey(QSslKey(readFile(stem + QStringLiteral(".key")), QSsl::Ec));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        tls.setSslConfiguration(config);
        connect(&tls, &QSslServer::pendingConnectionAvailable, this, [&] {
            while (QTcpSocket *s = tls.nextPendingConnection()) {
                connect(s, &QIODevice::readyRead, s, [&, s] { tlsPlaintext += s->readAll(); });
            }
        });
        QVERIFY(tls.listen(QHostAddress::LocalHost));
    }

    // The time server: accepts, sends so many bytes, closes.
    QTcpServer timeServer;
    QTcpServer probeLine; // the link's server, for the probe alone
    if (peer == Peer::Time || peer == Peer::Pop || peer == Peer::Stun) {
        QVERIFY(probeLine.listen(QHostAddress::LocalHost));
    }
    // The public address is asked of a STUN server that answers with an
    // error whose reason holds a line break and an escape sequence.
    StunResponder stun;
    stun.answer = [](const QByteArray &id, const QHostAddress &, quint16) {
        const QByteArray reason = "Bad\nForged log line\x1b[31m";
        return Stun::message(Stun::BindingError, id,
                             Stun::attribute(Stun::ErrorCode, QByteArray("\0\0\x04\x00", 4) + reason));
    };
    if (peer == Peer::Time) {
        const int count = m == Manner::TimeBytes0 ? 0 : m == Manner::TimeBytes3 ? 3 : 5;
        connect(&timeServer, &QTcpServer::newConnection, this, [&timeServer, count] {
            while (QTcpSocket *s = timeServer.nextPendingConnection()) {
                // The seconds since 1900 of an hour ago, and a byte more.
                const quint32 t = quint32(QDateTime::currentSecsSinceEpoch() - 3600 + 2208988800LL);
                const char bytes[5] = {char(t >> 24), char(t >> 16), char(t >> 8), char(t), 0};
                s->write(bytes, count);
                s->disconnectFromHost();
            }
        });
        QVERIFY(timeServer.listen(QHostAddress::LocalHost));
    }

    CheckIpResponder checkIp;
    checkIp.body = "<html><style>li::before{content:'-'} p::after{content:''} a::before{}</style>"
                   "<body><p>Your address: 203.0.113.9</p></body></html>\n";

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        QFile page(dir.filePath(QStringLiteral("t.htm")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(PageText);
    }
    QByteArray ini = "[Kestrix]\r\nLOGReset=True;\r\nLOGConnection=True;\r\nLOGMail=True;\r\nLOGTime=True;\r\n"
                     "DialOnDemand=True;\r\nLogonTimeout="
        + QByteArray::number(LogonTimeoutSeconds) + ";\r\nMailCheckInterval=0;\r\n";
    QByteArray linkHost;
    if (peer == Peer::Ftp)
        linkHost = server->hostPort().toUtf8();
    else if (m == Manner::AuthTlsPlaintext)
        linkHost = "ftpes://" + server->hostPort().toUtf8();
    else if (peer == Peer::FtpTls)
        linkHost = "ftps://127.0.0.1:" + QByteArray::number(tls.serverPort());
    else
        linkHost = "127.0.0.1:" + QByteArray::number(probeLine.serverPort());
    const bool publishing = peer == Peer::Ftp || peer == Peer::FtpTls;
    ini += "AutoONline=" + QByteArray(publishing ? "True" : "False") + ";\r\n";
    ini += "MailCheckStartup=" + QByteArray(peer == Peer::Pop ? "True" : "False") + ";\r\n";
    if (peer == Peer::Time) {
        // The clock is asked for, from a server that answers wrongly; the
        // program may not set the clock (see the environment below).
        ini += "NTPactive=True;\r\nAutoSyncStartup=True;\r\nNTPServer=127.0.0.1:" + QByteArray::number(timeServer.serverPort())
            + ";\r\n";
    } else {
        ini += "NTPactive=False;\r\nAutoSyncStartup=False;\r\nAutoSyncOnline=False;\r\n";
    }
    if (peer == Peer::Stun)
        ini += "PublicAddress=STUN;\r\nPublicAddressServer=" + stun.hostPort().toUtf8() + ";\r\n";
    else if (m == Manner::CheckIpCss)
        ini += "PublicAddress=HTTP;\r\nPublicAddressServer=" + checkIp.url().toUtf8() + ";\r\n";
    ini += "Active1=True;\r\nRemoteHost1=" + linkHost + ";\r\nLogin1=tester;\r\nPassword1=" + scrambledHex(Password)
        + ";\r\nTemplate1=t.htm;\r\nLocalFile1=page.htm;\r\nRemoteFile1=index.htm;\r\nRetryImmediate1=False;\r\n"
          "RetryCount1=0;\r\n";
    if (peer == Peer::Pop)
        ini += "POPActive1=True;\r\nPOPServer1=" + QByteArray(imap ? "imap://" : "") + server->hostPort().toUtf8() + ";\r\nPOPLogin1=tester;\r\nPOPPassword1="
            + scrambledHex(Password) + ";\r\nPOPNotifySound1=;\r\n";
    {
        QFile file(dir.filePath(QStringLiteral("Kestrix.INI")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
    }

    QProcess kestrix;
    kestrix.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("KESTRIX_SCRAMBLE_KEY"), QString::fromLatin1(ScrambleKey));
    // No system bus, so no timedated to ask.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
    kestrix.setProcessEnvironment(env);
    // Never the right to set the clock, even as root.
    kestrix.start(QStringLiteral("setpriv"),
                  {QStringLiteral("--bounding-set=-sys_time"), QStringLiteral("--inh-caps=-sys_time"),
                   QStringLiteral(KESTRIX_BINARY), QStringLiteral("--headless")});
    QVERIFY(kestrix.waitForStarted());
    auto stop = qScopeGuard([&] {
        if (kestrix.state() != QProcess::NotRunning) {
            ::kill(pid_t(kestrix.processId()), SIGKILL);
            kestrix.waitForFinished(5000);
        }
    });
    QElapsedTimer clock;
    clock.start();

    QByteArray out;
    const QString logPath = dir.filePath(QStringLiteral("Kestrix.LOG"));
    auto done = [&] {
        out += kestrix.readAllStandardOutput();
        const QByteArray log = readFile(logPath);
        if (!said.isEmpty() && !(out.contains(said)))
            return false;
        if (m == Manner::PopStall)
            return server->controlClosed;
        if (m == Manner::PopFlood && !out.contains(PopFloodRefused) && !out.contains(PopFloodTakenAsReplies))
            return false;
        return logged.isEmpty() || log.contains(logged);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(done(), (out + "\n---\n" + readFile(logPath)).constData(), withinSeconds * 1000);
    qInfo("%s after %.1f s", said.isEmpty() ? logged.constData() : said.constData(), clock.elapsed() / 1000.0);

    // The reason is also logged: the status line, or for a server's
    // message the error line that carries it.
    const QByteArray log = readFile(logPath);
    QVERIFY2(log.contains(logged), log.constData());
    if (m == Manner::TimeBytes0)
        QVERIFY2(!log.contains("bad NTP reply"), log.constData());

    // Nothing went out that should not have.
    if (server) {
        const QByteArray sent = server->rawTranscript.join("\n");
        if (m == Manner::AuthTlsPlaintext) {
            QCOMPARE(server->transcript, QStringList{QStringLiteral("AUTH TLS")});
        }
        if (m == Manner::Flood || m == Manner::OneByteASecond)
            QVERIFY2(!sent.contains("USER"), sent.constData());
        if (m == Manner::PopRefused || (m == Manner::PopFlood && out.contains(PopFloodRefused)))
            QVERIFY2(!sent.contains("PASS"), sent.constData());
        if (imap)
            QVERIFY2(!sent.contains("LOGIN"), sent.constData());
        if (m == Manner::ForeignPasv || m == Manner::ByteByByte || m == Manner::AnswerAfterClose) {
            // The page reached the server through its own address.
            QTRY_COMPARE_WITH_TIMEOUT(server->dataReceived, PageText, 5000);
        }
        if (m == Manner::CheckIpCss) {
            QCOMPARE(checkIp.requests, 1);
            QVERIFY2(log.contains("local IP changed from 127.0.0.1 to 203.0.113.9\r\n"), log.constData());
            QVERIFY2(!log.contains("::bef") && !log.contains("::af"), log.constData());
        }
    }
    // A refused certificate: the handshake may have run to its end (the
    // client judges the certificate then), but not one byte, USER above
    // all, was sent over it.
    QVERIFY(tlsPlaintext.isEmpty());
    // No server text forged a line or reached the terminal as a control.
    QVERIFY2(!out.contains('\x1b'), out.toPercentEncoding(" :\n").constData());
    QVERIFY2(!log.contains('\x1b') && !log.contains("\nForged"), log.constData());
    // The password shows nowhere.
    QVERIFY(!out.contains(Password));
    QVERIFY(!log.contains(Password));

    // The end is still clean.
    ::kill(pid_t(kestrix.processId()), SIGTERM);
    QVERIFY(kestrix.waitForFinished(40000));
    QCOMPARE(kestrix.exitStatus(), QProcess::NormalExit);
    const QByteArray err = kestrix.readAllStandardError();
    // The clock was never even asked to change.
    QVERIFY2(!err.contains("set the clock"), err.constData());
    QVERIFY2(readFile(logPath).endsWith("Kestrix exit\r\n"), readFile(logPath).constData());
}

QTEST_GUILESS_MAIN(TestHostile)
#include "tst_hostile.moc"
