// Desktop notifications: the notifier against python3-dbusmock's
// notification_daemon on a private session bus, the balloon where no
// server is, the window's notices for new mail and a failed run, and the
// program itself: the window shows them, the headless program never.

#include "dbus/MockSystemBus.h"
#include "fakes/FakePopServer.h"
#include "fakes/TrackerFixture.h"

#include "app/MainWindow.h"
#include "feedback/DesktopNotifier.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <memory>

using Server = FakeFtpClient::Server;

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A POP3 server on loopback with three messages for anyone.
class ThreeMessages : public QObject
{
public:
    ThreeMessages()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->write("+OK ready\r\n");
                connect(socket, &QIODevice::readyRead, socket, [socket] {
                    while (socket->canReadLine()) {
                        const QByteArray line = socket->readLine().trimmed().toUpper();
                        if (line.startsWith("STAT"))
                            socket->write("+OK 3 900\r\n");
                        else if (line.startsWith("TOP"))
                            socket->write("+OK\r\nFrom: =?UTF-8?Q?Ann_Smith?= <ann@example.org>\r\n"
                                          "Subject: Hello\r\n\r\n.\r\n");
                        else
                            socket->write("+OK\r\n");
                        if (line.startsWith("QUIT"))
                            socket->disconnectFromHost();
                    }
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

} // namespace

class TestDesktopNotifier : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void noticeReachesTheNotificationServer();
    void bodyIsEscapedForServersThatReadMarkup();
    void withoutServerTheBalloonIsAsked();
    void withoutBusTheBalloonIsAsked();
    void windowShowsNewMailAndAFailedRun();
    void nothingWithoutDesktopNotify();
    void onlyTheWindowedProgramNotifies_data();
    void onlyTheWindowedProgramNotifies();

private:
    QStringList notifyCalls() const;

    // The session bus of this whole test: the window's notifier uses the
    // process's session bus, which Qt connects once.
    std::unique_ptr<MockSystemBus> m_daemon;
};

void TestDesktopNotifier::initTestCase()
{
    m_daemon = std::make_unique<MockSystemBus>(QStringLiteral("notification_daemon"));
    QVERIFY2(m_daemon->isValid(), qPrintable(m_daemon->error()));
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_daemon->address().toLatin1());
}

void TestDesktopNotifier::init()
{
    m_daemon->connection().call(
        QDBusMessage::createMethodCall(Service, Path, QStringLiteral("org.freedesktop.DBus.Mock"),
                                       QStringLiteral("ClearCalls")));
}

QStringList TestDesktopNotifier::notifyCalls() const
{
    return m_daemon->calls(Service, Path).filter(QRegularExpression(QStringLiteral("^Notify ")));
}

void TestDesktopNotifier::noticeReachesTheNotificationServer()
{
    DesktopNotifier notifier(m_daemon->connection());
    QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
    QSignalSpy fallback(&notifier, &DesktopNotifier::fallbackRequested);
    notifier.notify(QStringLiteral("Kestrix: new mail"), QStringLiteral("mailbox 1 (pop.example.org): 3 messages"));
    QTRY_COMPARE(delivered.size(), 1);
    QVERIFY(delivered.first().first().toUInt() > 0);
    QCOMPARE(fallback.size(), 0);
    const QStringList calls = notifyCalls();
    QCOMPARE(calls.size(), 1);
    // app_name, replaces_id, app_icon, summary, body, ...
    QVERIFY2(calls.first().startsWith(QStringLiteral("Notify Kestrix,0,kestrix,Kestrix: new mail,"
                                                     "mailbox 1 (pop.example.org): 3 messages,")),
             qPrintable(calls.first()));
    QVERIFY(calls.first().endsWith(QStringLiteral(",-1")));
}

void TestDesktopNotifier::bodyIsEscapedForServersThatReadMarkup()
{
    DesktopNotifier notifier(m_daemon->connection());
    QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
    notifier.notify(QStringLiteral("Kestrix: publishing failed"), QStringLiteral("link 1 (<b>&host</b>): FTP error"));
    QTRY_COMPARE(delivered.size(), 1);
    QVERIFY2(notifyCalls().first().contains(QStringLiteral(",link 1 (&lt;b&gt;&amp;host&lt;/b&gt;): FTP error,")),
             qPrintable(notifyCalls().first()));
}

void TestDesktopNotifier::withoutServerTheBalloonIsAsked()
{
    MockSystemBus empty(QStringLiteral("session"));
    QVERIFY2(empty.isValid(), qPrintable(empty.error()));
    DesktopNotifier notifier(empty.connection());
    QSignalSpy delivered(&notifier, &DesktopNotifier::delivered);
    QSignalSpy fallback(&notifier, &DesktopNotifier::fallbackRequested);
    notifier.notify(QStringLiteral("Kestrix: new mail"), QStringLiteral("mailbox 2 (pop): 1 message"));
    QTRY_COMPARE(fallback.size(), 1);
    QCOMPARE(fallback.first().at(0).toString(), QStringLiteral("Kestrix: new mail"));
    QCOMPARE(fallback.first().at(1).toString(), QStringLiteral("mailbox 2 (pop): 1 message"));
    QCOMPARE(delivered.size(), 0);
}

void TestDesktopNotifier::withoutBusTheBalloonIsAsked()
{
    DesktopNotifier notifier(QDBusConnection(QStringLiteral("no-such-connection")));
    QSignalSpy fallback(&notifier, &DesktopNotifier::fallbackRequested);
    notifier.notify(QStringLiteral("s"), QStringLiteral("b"));
    QCOMPARE(fallback.size(), 1);
}

void TestDesktopNotifier::windowShowsNewMailAndAFailedRun()
{
    TrackerFixture f;
    FakePopServer pop(*f.fakes.pop, f.scheduler);
    MainWindow window(*f.tracker);
    f.writeIni("[Kestrix]\r\nDesktopNotify=True;\r\nLogonTimeout=10;\r\n");
    f.activateLinks({1});
    MailboxProfile &box = f.records.mailboxes[2];
    box.POPActive = true;
    box.POPServer = QStringLiteral("pop.example.org");
    pop.hosts.insert(QStringLiteral("pop.example.org"), {4});

    f.tracker->execute(Command::CheckMail);
    QVERIFY(f.scheduler.advanceUntil([&] { return f.tracker->mail().state().gMail == 0; }, 60000));
    QTRY_COMPARE(notifyCalls().size(), 1);
    QVERIFY2(notifyCalls().first().contains(QStringLiteral(",Kestrix: new mail,mailbox 2 (pop.example.org): 4 messages,")),
             qPrintable(notifyCalls().first()));
    // The same count at the next check is no news.
    f.tracker->execute(Command::CheckMail);
    QVERIFY(f.scheduler.advanceUntil([&] { return f.tracker->mail().state().gMail == 0; }, 60000));

    f.fakes.ftp->servers = {Server::Silent};
    f.tracker->execute(Command::Online);
    QVERIFY(f.scheduler.advanceUntil([&] { return f.tracker->publish().state().gLink == 0; }, 60000));
    QTRY_COMPARE(notifyCalls().size(), 2);
    QVERIFY2(notifyCalls().last().contains(QStringLiteral(",Kestrix: publishing failed,link 1 (host1): timeout...,")),
             qPrintable(notifyCalls().last()));
    // A run that succeeds says nothing.
    f.fakes.ftp->servers = {Server::Answers};
    f.tracker->execute(Command::Online);
    QVERIFY(f.scheduler.advanceUntil([&] { return f.tracker->publish().state().gLink == 0; }, 60000));
    QTest::qWait(100);
    QCOMPARE(notifyCalls().size(), 2);
}

void TestDesktopNotifier::nothingWithoutDesktopNotify()
{
    TrackerFixture f;
    FakePopServer pop(*f.fakes.pop, f.scheduler);
    MainWindow window(*f.tracker);
    QSignalSpy notices(f.tracker.get(), &Tracker::desktopNotice);
    f.activateLinks({1});
    f.records.mailboxes[1].POPActive = true;
    f.records.mailboxes[1].POPServer = QStringLiteral("pop.example.org");
    pop.hosts.insert(QStringLiteral("pop.example.org"), {4});
    f.tracker->execute(Command::CheckMail);
    QVERIFY(f.scheduler.advanceUntil([&] { return f.tracker->mail().state().gMail == 0; }, 60000));
    QCOMPARE(f.records.mailboxes[1].MessageCount, 4);
    QCOMPARE(notices.size(), 0);
    QTest::qWait(100);
    QCOMPARE(notifyCalls().size(), 0);
}

void TestDesktopNotifier::onlyTheWindowedProgramNotifies_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("notifies");
    QTest::newRow("window") << QStringList() << true;
    QTest::newRow("headless") << QStringList{QStringLiteral("--headless")} << false;
}

void TestDesktopNotifier::onlyTheWindowedProgramNotifies()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, notifies);
    ThreeMessages server;
    QTemporaryDir dir;
    {
        QFile ini(dir.filePath(QStringLiteral("Kestrix.INI")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Kestrix]\r\nLOGReset=True;\r\nLOGMail=True;\r\nMailCheckStartup=True;\r\nPOPActive1=True;\r\n"
                  "POPServer1=127.0.0.1:" + QByteArray::number(server.port()) + ";\r\nPOPLogin1=me;\r\n"
                  "DesktopNotify=True;\r\n");
    }
    QProcess kestrix;
    kestrix.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_daemon->address());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    kestrix.setProcessEnvironment(env);
    kestrix.start(QStringLiteral(KESTRIX_BINARY), arguments);
    QVERIFY(kestrix.waitForStarted());
    const auto stopped = qScopeGuard([&kestrix] {
        if (kestrix.state() != QProcess::NotRunning) {
            kestrix.kill();
            kestrix.waitForFinished(10000);
        }
    });
    // The start-up check finds the three messages: new mail.
    const QString log = dir.filePath(QStringLiteral("Kestrix.LOG"));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains(": Mail 3 ` ` ` `\r\n"), 15000);
    if (notifies) {
        QTRY_COMPARE(notifyCalls().size(), 1);
        QVERIFY2(notifyCalls().first().contains(QStringLiteral(",Kestrix: new mail,mailbox 1 (127.0.0.1:")),
                 qPrintable(notifyCalls().first()));
        // Who wrote the newest message, on the body's next line as the
        // notification bus got it (the body's markup escaped; the bus's
        // record of the call may still be on its way).
        QTRY_VERIFY2(notifyCalls().first().contains(
                         QStringLiteral(": 3 messages\nAnn Smith &lt;ann@example.org&gt;: Hello,")),
                     qPrintable(notifyCalls().first()));
    }
    ::kill(pid_t(kestrix.processId()), SIGTERM);
    QVERIFY(kestrix.waitForFinished(10000));
    QCOMPARE(kestrix.exitCode(), 0);
    QCOMPARE(notifyCalls().size(), notifies ? 1 : 0);
}

QTEST_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
