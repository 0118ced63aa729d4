#include "PeerInfo.h"

#include <QtTest>

#include <csignal>

// The password command and the program together, against real servers: a
// password set with kestrix --set-password is the one kestrix-nox then
// logs on with (vsftpd takes the upload, dovecot the mailbox logon), and a
// password typed into the file in clear is not sent at all. With a
// keyring (gnome-keyring on a session bus of the test's) the password is
// kept there, Kestrix.INI keeps only where it is, and the log-on waits for
// its reading.
class TestPasswordEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void programLogsOnWithTheSetPassword_data();
    void programLogsOnWithTheSetPassword();
};

namespace {

const QString Nox = QStringLiteral(KESTRIX_NOX_BINARY);

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Without a session bus unless the keyring's is given.
QProcessEnvironment programEnvironment(const QString &bus = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("KESTRIX_SCRAMBLE_KEY")); // the built-in key, as a user has it
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    if (!bus.isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    return env;
}

} // namespace

void TestPasswordEndToEnd::programLogsOnWithTheSetPassword_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("slot");
    QTest::addColumn<bool>("setByCommand"); // else typed into the file in clear
    QTest::addColumn<bool>("keyring");      // a Secret Service on the session bus
    QTest::newRow("link, set by the command") << "vsftpd" << "link1" << true << false;
    QTest::newRow("link, typed in clear") << "vsftpd" << "link1" << false << false;
    QTest::newRow("mailbox, set by the command") << "dovecot" << "mailbox1" << true << false;
    QTest::newRow("mailbox, typed in clear") << "dovecot" << "mailbox1" << false << false;
    QTest::newRow("link, set by the command, in the keyring") << "vsftpd" << "link1" << true << true;
    QTest::newRow("mailbox, set by the command, in the keyring") << "dovecot" << "mailbox1" << true << true;
}

void TestPasswordEndToEnd::programLogsOnWithTheSetPassword()
{
    QFETCH(QString, peer);
    QFETCH(QString, slot);
    QFETCH(bool, setByCommand);
    QFETCH(bool, keyring);
    QString bus;
    if (keyring) {
        const PeerInfo keyringInfo = PeerInfo::load(QStringLiteral("keyring"));
        QVERIFY2(keyringInfo.isValid(), qPrintable(keyringInfo.error));
        bus = keyringInfo.text("bus");
    }
    const PeerInfo info = PeerInfo::load(peer);
    QVERIFY2(info.isValid(), qPrintable(info.error));
    const QByteArray password = info.text("password").toUtf8();
    const bool link = slot.startsWith(QLatin1String("link"));
    QTemporaryDir dir;

    // A page name of this run's own, in the server's shared root.
    const QByteArray page = "password-e2e-" + QByteArray::number(QCoreApplication::applicationPid()) + "-"
                            + QByteArray(QTest::currentDataTag()).replace(' ', '-').replace(',', "") + ".htm";
    QByteArray ini = "[Kestrix]\r\nLOGReset=True;\r\nLOGConnection=True;\r\nLOGMail=True;\r\nLogonTimeout=10;\r\n";
    if (link) {
        ini += "AutoONline=True;\r\nActive1=True;\r\nRemoteHost1=" + info.hostPort().toLatin1()
               + ";\r\nLogin1=" + info.text("user").toLatin1() + ";\r\nTemplate1=page_.htm;\r\nLocalFile1=page.htm;\r\n"
               "RemoteFile1=" + page + ";\r\n";
        QFile t(dir.filePath(QStringLiteral("page_.htm")));
        QVERIFY(t.open(QIODevice::WriteOnly));
        t.write("<p>NOT.ON.LINE.NOW</p>\r\n");
    } else {
        ini += "MailCheckStartup=True;\r\nPOPActive1=True;\r\nPOPServer1=" + info.hostPort().toLatin1()
               + ";\r\nPOPLogin1=tester;\r\n";
    }
    if (!setByCommand)
        ini += (link ? "Password1=" : "POPPassword1=") + password + ";\r\n";
    {
        QFile f(dir.filePath(QStringLiteral("Kestrix.INI")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
    }

    if (setByCommand) {
        QProcess command;
        command.setProcessEnvironment(programEnvironment(bus));
        command.start(Nox, {QStringLiteral("--dir"), dir.path(), QStringLiteral("--set-password"), slot});
        command.write(password + "\n");
        command.closeWriteChannel();
        QVERIFY(command.waitForFinished(10000));
        QCOMPARE(command.exitCode(), 0);
        QVERIFY(!readFile(dir.filePath(QStringLiteral("Kestrix.INI"))).contains(password));
    }
    const QByteArray key = link ? "Password1" : "POPPassword1";
    const QByteArray storeKey = link ? "PasswordStore1" : "POPPasswordStore1";
    if (keyring) {
        // In the keyring under the application, the directory and the slot;
        // the file keeps an empty field and where the password is, last.
        QProcess lookup;
        lookup.setProcessEnvironment(programEnvironment(bus));
        lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("application"),
                                                     QStringLiteral("kestrix"), QStringLiteral("directory"),
                                                     QFileInfo(dir.path()).canonicalFilePath(), QStringLiteral("slot"),
                                                     slot});
        QVERIFY(lookup.waitForFinished(10000));
        QCOMPARE(lookup.readAllStandardOutput(), password);
        QVERIFY(readFile(dir.filePath(QStringLiteral("Kestrix.INI"))).endsWith(key + "=;\r\n" + storeKey + "=keyring;\r\n"));
    }

    QProcess kestrix;
    kestrix.setProcessEnvironment(programEnvironment(bus));
    kestrix.setWorkingDirectory(dir.path());
    kestrix.start(Nox, {});
    QVERIFY(kestrix.waitForStarted());
    const QString log = dir.filePath(QStringLiteral("Kestrix.LOG"));
    const QString uploaded = info.text("root") + QLatin1Char('/') + QString::fromLatin1(page);
    // The server's answer to the logon, as the log has it.
    const QByteArray accepted = link ? QByteArray("230 Login successful.") : QByteArray("+OK Logged in.");
    const QByteArray refused = link ? QByteArray("530 Login incorrect.") : QByteArray("-ERR");
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains(accepted) || readFile(log).contains(refused), 30000);
    if (link && setByCommand)
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(uploaded), 30000);

    ::kill(pid_t(kestrix.processId()), SIGTERM);
    QVERIFY(kestrix.waitForFinished(40000));
    QCOMPARE(kestrix.exitCode(), 0);
    const QByteArray logged = readFile(log);
    const QByteArray err = kestrix.readAllStandardError();
    QCOMPARE(logged.contains(accepted), setByCommand);
    QCOMPARE(logged.contains(refused), !setByCommand);
    if (link)
        QCOMPARE(QFileInfo::exists(uploaded), setByCommand);
    // The clear text is named by its key, never shown, and not sent.
    QCOMPARE(err.contains("is not a password as Kestrix stores it"), !setByCommand);
    QVERIFY(!err.contains(password) && !logged.contains(password));
    QVERIFY(!kestrix.readAllStandardOutput().contains(password));
    // The exit's save keeps it so: in the keyring, or scrambled in the
    // file; the clear text it drops.
    const QByteArray saved = readFile(dir.filePath(QStringLiteral("Kestrix.INI")));
    QCOMPARE(saved.contains(storeKey + "=keyring;\r\n"), keyring);
    QCOMPARE(saved.contains("\r\n" + key + "=;\r\n"), keyring || !setByCommand);
    QVERIFY(!saved.contains(password));
    QFile::remove(uploaded);
}

QTEST_GUILESS_MAIN(TestPasswordEndToEnd)
#include "tst_password_e2e.moc"
