#include "app/PasswordCommand.h"
#include "config/ConfigFile.h"
#include "core/MainWindowModel.h"
#include "core/TextBuffer.h"
#include "core/TrackerState.h"

#include <QtTest>

#include <csignal>

// kestrix --set-password: the slot names, the one value it changes in the
// file, and the whole command as a user runs it, with the password on
// standard input. What it writes is what the program reads back.
class TestPasswordCommand : public QObject
{
    Q_OBJECT
private slots:
    void keyForSlot_data();
    void keyForSlot();
    void setValue_data();
    void setValue();
    void storedFormIsWhatTheProgramSaves();
    void commandSetsWhatTheProgramReads_data();
    void commandSetsWhatTheProgramReads();
    void commandRefusesWhatItCannotDo_data();
    void commandRefusesWhatItCannotDo();
    void commandWaitsForARunningKestrix();
    void storedPasswordsNotScrambledAreNotUsed_data();
    void storedPasswordsNotScrambledAreNotUsed();
    void startNamesThePasswordsNotUsed();
};

namespace {

const QString Nox = QStringLiteral(KESTRIX_NOX_BINARY);
const QByteArray TestKey = QByteArrayLiteral("0123456789");

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// What ReadConfiguration makes of the file in dir.
struct Reader
{
    explicit Reader(const QString &dir)
        : config(settings, links, mailboxes, window, state, TestKey)
    {
        state.ConfigDirectory = dir;
        config.setDnsNames(dnsNames);
        config.ReadConfiguration();
    }
    TrackerSettings settings;
    SlotTable<LinkProfile> links;
    SlotTable<MailboxProfile> mailboxes;
    SlotTable<DnsNameProfile> dnsNames;
    MainWindowModel window;
    TrackerState state;
    ConfigFile config;
};

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run runCommand(const QString &dir, const QStringList &arguments, const QByteArray &input)
{
    QProcess kestrix;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.insert(QStringLiteral("KESTRIX_SCRAMBLE_KEY"), QString::fromLatin1(TestKey));
    kestrix.setProcessEnvironment(env);
    kestrix.setWorkingDirectory(dir);
    kestrix.start(Nox, arguments);
    kestrix.write(input);
    kestrix.closeWriteChannel();
    Run run;
    if (!kestrix.waitForFinished(10000))
        return run;
    run.exitCode = kestrix.exitCode();
    run.out = kestrix.readAllStandardOutput();
    run.err = kestrix.readAllStandardError();
    return run;
}

} // namespace

void TestPasswordCommand::keyForSlot_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("key"); // empty: refused
    QTest::newRow("link1") << "link1" << "Password1";
    QTest::newRow("link5") << "link5" << "Password5";
    QTest::newRow("mailbox3") << "mailbox3" << "POPPassword3";
    QTest::newRow("dns5") << "dns5" << "DNSPassword5";
    QTest::newRow("dns 6") << "dns6" << QString();
    QTest::newRow("any case") << "MailBox2" << "POPPassword2";
    QTest::newRow("slot 0") << "link0" << QString();
    QTest::newRow("slot 6") << "mailbox6" << QString();
    QTest::newRow("no slot") << "link" << QString();
    QTest::newRow("key name") << "Password1" << QString();
    QTest::newRow("trailing text") << "link1x" << QString();
}

void TestPasswordCommand::keyForSlot()
{
    QFETCH(QString, slot);
    QFETCH(QString, key);
    const auto found = PasswordCommand::keyForSlot(slot);
    QCOMPARE(found.value_or(QString()), key);
}

void TestPasswordCommand::setValue_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("value replaced, nothing else touched")
        << "Password2" << "[Kestrix]\r\nRemoteHost2=ftp;\r\nPassword2=hunter2;\r\nLogin2=me;\r\n"
        << "[Kestrix]\r\nRemoteHost2=ftp;\r\nPassword2=ABCD;\r\nLogin2=me;\r\n";
    QTest::newRow("empty value filled") << "POPPassword1" << "POPPassword1=;\r\n" << "POPPassword1=ABCD;\r\n";
    QTest::newRow("a longer key holding it is not it")
        << "Password1" << "POPPassword1=11;\r\nPassword1=22;\r\n" << "POPPassword1=11;\r\nPassword1=ABCD;\r\n";
    QTest::newRow("key in any case, kept as written") << "Password1" << "password1=x;\n" << "password1=ABCD;\n";
    QTest::newRow("first of two") << "Password1" << "Password1=a;Password1=b;" << "Password1=ABCD;Password1=b;";
    QTest::newRow("spaces and line breaks kept") << "Password1" << "Password1 = a b ;\r\n"
                                                 << "Password1 =ABCD;\r\n";
    QTest::newRow("no ';': the value ran to the end") << "Password1" << "X=1;\r\nPassword1=abc\r\n"
                                                      << "X=1;\r\nPassword1=ABCD;";
    QTest::newRow("no '=' after the key") << "Password1" << "X=1;\r\nPassword1" << "X=1;\r\nPassword1=ABCD;";
    QTest::newRow("absent: a line at the end") << "Password3" << "[Kestrix]\r\nLogin3=me;\r\n"
                                               << "[Kestrix]\r\nLogin3=me;\r\nPassword3=ABCD;\r\n";
    QTest::newRow("absent, the last line open") << "Password3" << "[Kestrix]\r\nLogin3=me;"
                                                << "[Kestrix]\r\nLogin3=me;\r\nPassword3=ABCD;\r\n";
    QTest::newRow("absent from an empty text") << "Password3" << "" << "Password3=ABCD;\r\n";
}

void TestPasswordCommand::setValue()
{
    QFETCH(QString, key);
    QFETCH(QString, before);
    QFETCH(QString, after);
    TextBuffer text;
    text.setText(before);
    PasswordCommand::setValue(text, key, QStringLiteral("ABCD"));
    QCOMPARE(text.text(), after);
}

void TestPasswordCommand::storedFormIsWhatTheProgramSaves()
{
    QTemporaryDir dir;
    {
        TrackerSettings settings;
        SlotTable<LinkProfile> links;
        SlotTable<MailboxProfile> mailboxes;
        MainWindowModel window;
        TrackerState state;
        state.ConfigDirectory = dir.path();
        ConfigFile config(settings, links, mailboxes, window, state, TestKey);
        links[1].RemoteHost = QStringLiteral("ftp");
        links[1].Password = QString::fromUtf8("p\xc3\xa4ss;=");
        QVERIFY(config.SaveConfiguration());
    }
    const QByteArray saved = readFile(dir.filePath(QStringLiteral("Kestrix.INI")));
    const QString form = PasswordCommand::storedForm(QByteArray("p\xc3\xa4ss;="), TestKey);
    QVERIFY(ConfigFile::isScrambledPassword(form));
    QVERIFY2(saved.contains("\r\nPassword1=" + form.toLatin1() + ";\r\n"), saved.constData());
    QCOMPARE(PasswordCommand::storedForm(QByteArray(), TestKey), QString());
}

void TestPasswordCommand::commandSetsWhatTheProgramReads_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("password");
    QTest::newRow("link, a line") << "link2" << QByteArray("s3cret pass\n") << QString("s3cret pass");
    QTest::newRow("link, no line end") << "link2" << QByteArray("s3cret") << QString("s3cret");
    QTest::newRow("link, CR LF") << "link2" << QByteArray("s3cret\r\n") << QString("s3cret");
    QTest::newRow("mailbox, UTF-8") << "mailbox4" << QByteArray("p\xc3\xa4ss;=\n") << QString::fromUtf8("p\xc3\xa4ss;=");
    QTest::newRow("only the first line") << "mailbox4" << QByteArray("first\nsecond\n") << QString("first");
    QTest::newRow("an empty line: no password") << "link2" << QByteArray("\n") << QString();
    QTest::newRow("DNS name, a TSIG secret") << "dns3" << QByteArray("6YF6976YCUSdHY2xWsNKkqSISAthVfkcbMEaTsPaTlg=\n")
                                             << QString("6YF6976YCUSdHY2xWsNKkqSISAthVfkcbMEaTsPaTlg=");
}

void TestPasswordCommand::commandSetsWhatTheProgramReads()
{
    QFETCH(QString, slot);
    QFETCH(QByteArray, input);
    QFETCH(QString, password);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Kestrix.INI"));
    // A file as a user wrote it: a password in clear, a line that is no
    // setting; all but the one value stays as written.
    const QByteArray before = "[Kestrix]\r\n; my links\r\nRemoteHost2=ftp.example;\r\nPassword2=typed in clear;\r\n"
                              "POPServer4=pop.example;\r\nPOPLogin4=me;\r\n";
    writeFile(ini, before);

    const Run run = runCommand(dir.path(), {QStringLiteral("--set-password"), slot}, input);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.startsWith("kestrix: ") && run.err.count('\n') == 1, run.err.constData());
    // The password is never shown.
    if (!password.isEmpty())
        QVERIFY(!run.err.contains(password.toUtf8()));

    const Reader reader(dir.path());
    // The clear text typed for link 2 is gone only when link 2 was set.
    QCOMPARE(reader.config.unreadablePasswords().contains(QStringLiteral("Password2")),
             !slot.startsWith(QLatin1String("link")));
    if (slot.startsWith(QLatin1String("link")))
        QCOMPARE(reader.links[2].Password, password);
    else if (slot.startsWith(QLatin1String("dns")))
        QCOMPARE(reader.dnsNames[3].Password, password);
    else
        QCOMPARE(reader.mailboxes[4].POPPassword, password);

    // Only the one value changed.
    const QString key = *PasswordCommand::keyForSlot(slot);
    TextBuffer expected;
    expected.setText(QString::fromUtf8(before));
    PasswordCommand::setValue(expected, key, PasswordCommand::storedForm(password.toUtf8(), TestKey));
    QCOMPARE(readFile(ini), expected.text().toUtf8());
    QCOMPARE(QFileInfo(ini).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup), QFile::Permissions());
}

void TestPasswordCommand::commandRefusesWhatItCannotDo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("no such slot") << QStringList{"--set-password", "link6"} << QByteArray("pw\n") << 1
                                  << QByteArray("link1 to link5, mailbox1 to mailbox5 or dns1 to dns5");
    QTest::newRow("nothing on standard input") << QStringList{"--set-password", "link1"} << QByteArray() << 2
                                               << QByteArray("no password given");
    QTest::newRow("no slot named") << QStringList{"--set-password"} << QByteArray("pw\n") << 1
                                   << QByteArray("Missing value after '--set-password'");
}

void TestPasswordCommand::commandRefusesWhatItCannotDo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Kestrix.INI"));
    writeFile(ini, "[Kestrix]\r\nPassword1=41;\r\n");
    const Run run = runCommand(dir.path(), arguments, input);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), run.err.constData());
    QCOMPARE(readFile(ini), QByteArray("[Kestrix]\r\nPassword1=41;\r\n"));
}

void TestPasswordCommand::commandWaitsForARunningKestrix()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Kestrix.INI"));
    writeFile(ini, "[Kestrix]\r\n");
    QProcess running;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    running.setProcessEnvironment(env);
    running.setWorkingDirectory(dir.path());
    running.start(Nox, {});
    QVERIFY(running.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(running.canReadLine(), 10000); // it has started

    const Run run = runCommand(dir.path(), {QStringLiteral("--set-password"), QStringLiteral("link1")}, "pw\n");
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("Kestrix is running in " + QFile::encodeName(dir.path())), run.err.constData());
    QCOMPARE(readFile(ini), QByteArray("[Kestrix]\r\n"));

    ::kill(pid_t(running.processId()), SIGTERM);
    QVERIFY(running.waitForFinished(10000));
    // Once it has ended, the password goes in.
    QCOMPARE(runCommand(dir.path(), {QStringLiteral("--set-password"), QStringLiteral("link1")}, "pw\n").exitCode, 0);
    QVERIFY(readFile(ini).contains("Password1=" + PasswordCommand::storedForm("pw", TestKey).toLatin1() + ";"));
}

void TestPasswordCommand::storedPasswordsNotScrambledAreNotUsed_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("usable");
    QTest::newRow("written by the program") << QByteArray("5153") << true;
    QTest::newRow("with code 0") << QByteArray("00004A") << true;
    QTest::newRow("typed in clear") << QByteArray("hunter2") << false;
    QTest::newRow("an odd number of digits") << QByteArray("515") << false;
    QTest::newRow("small letters") << QByteArray("4a4b") << false;
    QTest::newRow("a blank in it") << QByteArray("51 53") << false;
}

void TestPasswordCommand::storedPasswordsNotScrambledAreNotUsed()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, usable);
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("Kestrix.INI")),
              "[Kestrix]\r\nRemoteHost1=ftp;\r\nPassword1=" + stored + ";\r\nPOPServer3=pop;\r\nPOPPassword3=" + stored
                  + ";\r\nRemoteHost2=ftp;\r\nPassword2=5153;\r\n");
    Reader reader(dir.path());
    const QString unscrambled =
        QString::fromUtf8(ConfigFile::ScrambleText(ConfigFile::HexDecode(QString::fromLatin1(stored)), TestKey));
    QCOMPARE(reader.links[1].Password, usable ? unscrambled : QString());
    QCOMPARE(reader.mailboxes[3].POPPassword, usable ? unscrambled : QString());
    const QStringList notUsed{QStringLiteral("Password1"), QStringLiteral("POPPassword3")};
    QCOMPARE(reader.config.unreadablePasswords(), usable ? QStringList() : notUsed);
    // Another slot reads as before.
    QCOMPARE(reader.links[2].Password, QStringLiteral("ab"));
    // A read that finds them good again forgets them.
    writeFile(dir.filePath(QStringLiteral("Kestrix.INI")), "[Kestrix]\r\n");
    reader.config.ReadConfiguration();
    QCOMPARE(reader.config.unreadablePasswords(), QStringList());
}

void TestPasswordCommand::startNamesThePasswordsNotUsed()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Kestrix.INI"));
    writeFile(ini, "[Kestrix]\r\nRemoteHost2=ftp;\r\nPassword2=hunter2;\r\nPOPServer5=pop;\r\nPOPPassword5=s3cret;\r\n");
    QProcess kestrix;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    kestrix.setProcessEnvironment(env);
    kestrix.setWorkingDirectory(dir.path());
    kestrix.start(Nox, {});
    QVERIFY(kestrix.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(kestrix.canReadLine(), 10000); // started: the warnings come right after the first status
    ::kill(pid_t(kestrix.processId()), SIGTERM);
    QVERIFY(kestrix.waitForFinished(10000));
    QCOMPARE(kestrix.exitCode(), 0);
    QList<QByteArray> lines = kestrix.readAllStandardError().split('\n');
    // No link or mailbox is active here: the start says how to begin first.
    QCOMPARE(lines.value(0), QByteArray("kestrix: no link or mailbox is active: Setup \xe2\x86\x92 Connection"));
    lines.removeFirst();
    QCOMPARE(lines.size(), 3);
    const QByteArray path = QFile::encodeName(ini);
    QVERIFY2(lines[0].startsWith("kestrix: Password2 in " + path + " is not a password as Kestrix stores it")
                 && lines[0].contains(": link 2 goes without a password")
                 && lines[0].endsWith("Set it with: kestrix --dir " + QFile::encodeName(dir.path())
                                      + " --set-password link2"),
             lines[0].constData());
    QVERIFY2(lines[1].startsWith("kestrix: POPPassword5 in ") && lines[1].contains("mailbox 5 goes without")
                 && lines[1].endsWith("--set-password mailbox5"),
             lines[1].constData());
    // The text in the file is never shown, and not kept: it was no
    // password Kestrix could use.
    for (const QByteArray &line : lines)
        QVERIFY(!line.contains("hunter2") && !line.contains("s3cret"));
    const QByteArray saved = readFile(ini);
    QVERIFY2(saved.contains("\r\nPassword2=;\r\n") && saved.contains("\r\nPOPPassword5=;\r\n"), saved.constData());
}

QTEST_GUILESS_MAIN(TestPasswordCommand)
#include "tst_passwordcommand.moc"
