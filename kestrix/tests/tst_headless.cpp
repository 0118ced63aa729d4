#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

// The program itself, without a window (kestrix --headless and kestrix-nox):
// start-up, the status line on standard output, and a clean end on SIGTERM,
// SIGINT and SIGHUP.
class TestHeadless : public QObject
{
    Q_OBJECT
private slots:
    void signalEndsTheProgramCleanly_data();
    void signalEndsTheProgramCleanly();
    void signalAsSoonAsTheDirectoryIsHeld_data();
    void signalAsSoonAsTheDirectoryIsHeld();
    void signalAtTheFirstMoment_data();
    void signalAtTheFirstMoment();
    void refusedSettingsFileDoesNotHoldTheStart_data();
    void refusedSettingsFileDoesNotHoldTheStart();
    void failedSaveAtExitEndsWithStatusOne();
    void offlineRunAtExitIsBounded();
    void noDisplayWithoutHeadlessFails();
    void wrongOptionExitsOne_data();
    void wrongOptionExitsOne();
    void versionAndHelp_data();
    void versionAndHelp();
    void serverControlCharactersMasked();
};

namespace {
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}
} // namespace

void TestHeadless::signalEndsTheProgramCleanly_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("signalNumber");
    const QString kestrix = QStringLiteral(KESTRIX_BINARY);
    const QString nox = QStringLiteral(KESTRIX_NOX_BINARY);
    const QStringList headless{QStringLiteral("--headless")};
    QTest::newRow("kestrix --headless, SIGTERM") << kestrix << headless << int(SIGTERM);
    QTest::newRow("kestrix --headless, SIGINT") << kestrix << headless << int(SIGINT);
    QTest::newRow("kestrix-nox, SIGTERM") << nox << QStringList() << int(SIGTERM);
    QTest::newRow("kestrix-nox, SIGINT") << nox << QStringList() << int(SIGINT);
    // The terminal it runs in was closed.
    QTest::newRow("kestrix --headless, SIGHUP") << kestrix << headless << int(SIGHUP);
    QTest::newRow("kestrix-nox, SIGHUP") << nox << QStringList() << int(SIGHUP);
}

void TestHeadless::signalEndsTheProgramCleanly()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, signalNumber);
    QTemporaryDir dir;
    {
        QFile ini(dir.filePath(QStringLiteral("Kestrix.INI")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Kestrix]\r\nLOGReset=True;\r\nLOGConnection=True;\r\n");
    }
    QProcess kestrix;
    kestrix.setWorkingDirectory(dir.path());
    // No display is needed. The stamp follows the user's regional settings.
    QProcessEnvironment env = withoutDisplay();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("en_US.UTF-8"));
    kestrix.setProcessEnvironment(env);
    kestrix.start(program, arguments);
    QVERIFY(kestrix.waitForStarted());
    const QString log = dir.filePath(QStringLiteral("Kestrix.LOG"));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).endsWith("Kestrix started\r\n"), 10000);

    ::kill(pid_t(kestrix.processId()), signalNumber);
    QVERIFY(kestrix.waitForFinished(10000));
    QCOMPARE(kestrix.exitStatus(), QProcess::NormalExit);
    QCOMPARE(kestrix.exitCode(), 0);
    QCOMPARE(kestrix.readAllStandardOutput(), QByteArray("status: Offline\n"));

    const QList<QByteArray> lines = readFile(log).split('\n');
    QCOMPARE(lines.size(), 3); // two lines and the empty rest after the last LF
    QVERIFY(lines[0].endsWith(": Kestrix started\r"));
    QVERIFY(lines[1].endsWith(": Kestrix exit\r"));
    // "12/20/26/3:07:45 PM: Kestrix exit"
    QVERIFY(QRegularExpression(QStringLiteral("^\\d+/\\d+/\\d\\d/\\d+:\\d\\d:\\d\\d [AP]M: Kestrix exit\\r$"))
                .match(QString::fromLatin1(lines[1]))
                .hasMatch());
    // The settings were saved on the way out, private to their owner.
    const QFileInfo ini(dir.filePath(QStringLiteral("Kestrix.INI")));
    QVERIFY(readFile(ini.filePath()).contains("LOGConnection=True;\r\n"));
    QCOMPARE(ini.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

void TestHeadless::signalAsSoonAsTheDirectoryIsHeld_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("kestrix --headless") << QStringLiteral(KESTRIX_BINARY) << QStringList{QStringLiteral("--headless")};
    QTest::newRow("kestrix-nox") << QStringLiteral(KESTRIX_NOX_BINARY) << QStringList();
}

// A service manager or a launcher may end Kestrix the moment its lock shows,
// while the tracker is still being built: it still ends through its exit,
// with its settings saved, never killed by the signal.
void TestHeadless::signalAsSoonAsTheDirectoryIsHeld()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    for (int round = 0; round < 10; ++round) {
        QTemporaryDir dir;
        {
            QFile ini(dir.filePath(QStringLiteral("Kestrix.INI")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[Kestrix]\r\nLOGConnection=True;\r\n");
        }
        QProcess kestrix;
        kestrix.setWorkingDirectory(dir.path());
        kestrix.setProcessEnvironment(withoutDisplay());
        kestrix.start(program, arguments);
        QVERIFY(kestrix.waitForStarted());
        const QString lock = dir.filePath(QStringLiteral("Kestrix.lock"));
        QDeadlineTimer deadline(10000);
        while (!QFile::exists(lock) && !deadline.hasExpired() && kestrix.state() == QProcess::Running)
            QThread::usleep(100);
        QVERIFY(QFile::exists(lock));
        ::kill(pid_t(kestrix.processId()), SIGTERM);
        QVERIFY(kestrix.waitForFinished(10000));
        QCOMPARE(kestrix.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kestrix.exitCode(), 0);
        QVERIFY(readFile(dir.filePath(QStringLiteral("Kestrix.INI"))).contains("LOGConnection=True;\r\n"));
        QVERIFY(!QFile::exists(lock));
    }
}

void TestHeadless::signalAtTheFirstMoment_data()
{
    signalAsSoonAsTheDirectoryIsHeld_data();
}

// A signal in the first milliseconds, long before the tracker and its
// bridge stand, once ended Kestrix the default way, nothing saved: it waits
// for the bridge and ends the program through its exit.
void TestHeadless::signalAtTheFirstMoment()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    int heldRounds = 0;
    for (int round = 0; round < 10; ++round) {
        QTemporaryDir dir;
        {
            QFile ini(dir.filePath(QStringLiteral("Kestrix.INI")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[Kestrix]\r\nLOGConnection=True;\r\n");
        }
        QProcess kestrix;
        kestrix.setWorkingDirectory(dir.path());
        kestrix.setProcessEnvironment(withoutDisplay());
        kestrix.start(program, arguments);
        QVERIFY(kestrix.waitForStarted());
        // The moment main() holds the signals, seen in the process's own
        // status; the lock shows it is past that moment already.
        const QString status = QStringLiteral("/proc/%1/status").arg(kestrix.processId());
        const QString lock = dir.filePath(QStringLiteral("Kestrix.lock"));
        bool held = false;
        QDeadlineTimer deadline(10000);
        while (!held && !QFile::exists(lock) && !deadline.hasExpired() && kestrix.state() == QProcess::Running) {
            QFile file(status);
            if (!file.open(QIODevice::ReadOnly))
                break;
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (line.startsWith("SigBlk:"))
                    held = (line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (SIGTERM - 1))) != 0;
            }
        }
        ::kill(pid_t(kestrix.processId()), SIGTERM);
        heldRounds += held ? 1 : 0;
        QVERIFY(kestrix.waitForFinished(10000));
        QCOMPARE(kestrix.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kestrix.exitCode(), 0);
        QVERIFY(readFile(dir.filePath(QStringLiteral("Kestrix.INI"))).contains("LOGConnection=True;\r\n"));
        QVERIFY(!QFile::exists(lock));
    }
    // The signal came before the bridge at least once.
    QVERIFY(heldRounds > 0);
}

void TestHeadless::refusedSettingsFileDoesNotHoldTheStart_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("FIFO") << true;
    QTest::newRow("link to /dev/zero") << false;
}

// A Kestrix.INI that is no configuration neither holds the start nor fills
// the memory: the program says why, runs on its defaults, ends on SIGTERM
// and leaves the file as it found it.
void TestHeadless::refusedSettingsFileDoesNotHoldTheStart()
{
    QFETCH(bool, fifo);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kestrix.INI"));
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    QProcess kestrix;
    kestrix.setWorkingDirectory(dir.path());
    kestrix.setProcessEnvironment(withoutDisplay());
    kestrix.start(QStringLiteral(KESTRIX_NOX_BINARY), {});
    QVERIFY(kestrix.waitForStarted());
    QByteArray out;
    const QByteArray said = "message: Kestrix.INI is not a regular file: not read, the defaults apply\n";
    QTRY_VERIFY_WITH_TIMEOUT((out += kestrix.readAllStandardOutput()).contains(said), 10000);

    ::kill(pid_t(kestrix.processId()), SIGTERM);
    QVERIFY(kestrix.waitForFinished(10000));
    QCOMPARE(kestrix.exitStatus(), QProcess::NormalExit);
    // The settings could not be saved at the exit: the status says so.
    QCOMPARE(kestrix.exitCode(), 1);
    const QByteArray err = kestrix.readAllStandardError();
    QVERIFY2(err.contains("Kestrix.INI is not a regular file: not read, the defaults apply\n"), err.constData());
    QVERIFY2(err.contains("Kestrix.INI is not a regular file: left alone, the settings are not saved\n"), err.constData());
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
    if (fifo)
        QVERIFY(S_ISFIFO(st.st_mode));
    else
        QCOMPARE(QFileInfo(path).symLinkTarget(), QStringLiteral("/dev/zero"));
}

void TestHeadless::failedSaveAtExitEndsWithStatusOne()
{
    // The directory the settings live in is gone by the time of the exit:
    // the save fails, the reason is said, and the exit status tells.
    auto dir = std::make_unique<QTemporaryDir>();
    {
        QFile ini(dir->filePath(QStringLiteral("Kestrix.INI")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Kestrix]\r\nLOGConnection=True;\r\n");
    }
    QProcess kestrix;
    kestrix.setWorkingDirectory(dir->path());
    kestrix.setProcessEnvironment(withoutDisplay());
    kestrix.start(QStringLiteral(KESTRIX_NOX_BINARY), {});
    QVERIFY(kestrix.waitForStarted());
    const QString log = dir->filePath(QStringLiteral("Kestrix.LOG"));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).endsWith("Kestrix started\r\n"), 10000);
    dir.reset();
    ::kill(pid_t(kestrix.processId()), SIGTERM);
    QVERIFY(kestrix.waitForFinished(10000));
    QCOMPARE(kestrix.exitStatus(), QProcess::NormalExit);
    QCOMPARE(kestrix.exitCode(), 1);
    QVERIFY(kestrix.readAllStandardError().contains("Kestrix.INI not saved: No such file or directory\n"));
}

void TestHeadless::offlineRunAtExitIsBounded()
{
    // Three links with three retries each against a server that accepts
    // and never greets: after SIGTERM the offline run gives up 30 s after
    // the exit began, and the settings are saved. Without that bound each
    // retry and each link would re-arm its own time limit.
    QTcpServer silent;
    silent.setMaxPendingConnections(100);
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const QByteArray host = "127.0.0.1:" + QByteArray::number(silent.serverPort());
    QTemporaryDir dir;
    {
        QByteArray ini = "[Kestrix]\r\nLOGConnection=True;\r\nAutoOFFline=True;\r\nLogoffTimeout=65;\r\n";
        for (char slot : {'1', '2', '3'}) {
            ini += QByteArray("Active") + slot + "=True;\r\n" + "RemoteHost" + slot + "=" + host + ";\r\n"
                + "Template" + slot + "=t.htm;\r\n" + "LocalFile" + slot + "=page.htm;\r\n" + "RemoteFile" + slot
                + "=index.htm;\r\n" + "RetryImmediate" + slot + "=True;\r\n" + "RetryCount" + slot
                + "=3;\r\n";
        }
        QFile file(dir.filePath(QStringLiteral("Kestrix.INI")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ini);
        QFile page(dir.filePath(QStringLiteral("t.htm")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("NOT.ON.LINE.NOW");
    }
    QProcess kestrix;
    kestrix.setWorkingDirectory(dir.path());
    kestrix.setProcessEnvironment(withoutDisplay());
    kestrix.start(QStringLiteral(KESTRIX_NOX_BINARY), {});
    QVERIFY(kestrix.waitForStarted());
    const QString log = dir.filePath(QStringLiteral("Kestrix.LOG"));
    // The probe holds its line to the silent server, so the offline run goes out.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains("TCP connected to 127.0.0.1"), 10000);

    ::kill(pid_t(kestrix.processId()), SIGTERM);
    QVERIFY(kestrix.waitForFinished(35000));
    QCOMPARE(kestrix.exitCode(), 0);
    // The offline run went out and was cut short by the exit's bound.
    QVERIFY(readFile(log).contains("going Offline..."));
    QVERIFY(readFile(log).contains("timeout..."));
    QVERIFY(readFile(log).endsWith("Kestrix exit\r\n"));
    QVERIFY(readFile(dir.filePath(QStringLiteral("Kestrix.INI"))).contains("RetryCount3=3;"));
}

void TestHeadless::noDisplayWithoutHeadlessFails()
{
    QProcess kestrix;
    kestrix.setProcessEnvironment(withoutDisplay());
    kestrix.start(QStringLiteral(KESTRIX_BINARY), {});
    QVERIFY(kestrix.waitForFinished(10000));
    QCOMPARE(kestrix.exitCode(), 2);
    const QByteArray err = kestrix.readAllStandardError();
    QCOMPARE(err.count('\n'), 1);
    QVERIFY(err.contains("--headless"));
}

void TestHeadless::wrongOptionExitsOne_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");
    const QString kestrix = QStringLiteral(KESTRIX_BINARY);
    const QStringList wrong{QStringLiteral("--frob")};
    QTest::newRow("kestrix, no display") << kestrix << wrong << false;
    QTest::newRow("kestrix, a display") << kestrix << wrong << true;
    QTest::newRow("kestrix --headless") << kestrix << (QStringList{QStringLiteral("--headless")} + wrong) << false;
    QTest::newRow("kestrix-nox") << QStringLiteral(KESTRIX_NOX_BINARY) << wrong << false;
}

void TestHeadless::wrongOptionExitsOne()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QTemporaryDir dir;
    QProcessEnvironment env = withoutDisplay();
    if (display)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess kestrix;
    kestrix.setProcessEnvironment(env);
    kestrix.setWorkingDirectory(dir.path());
    kestrix.start(program, arguments);
    QVERIFY(kestrix.waitForFinished(10000));
    QCOMPARE(kestrix.exitCode(), 1);
    QCOMPARE(kestrix.readAllStandardError(), QByteArray("Kestrix: Unknown option 'frob'.\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestHeadless::versionAndHelp_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("versionArguments");
    QTest::addColumn<QByteArray>("helpMentions");
    QTest::newRow("kestrix") << QStringLiteral(KESTRIX_BINARY)
                             << QStringList{QStringLiteral("--headless"), QStringLiteral("--version")}
                             << QByteArray("--headless");
    QTest::newRow("kestrix-nox") << QStringLiteral(KESTRIX_NOX_BINARY) << QStringList{QStringLiteral("--version")}
                                 << QByteArray("Kestrix.INI");
}

void TestHeadless::versionAndHelp()
{
    QFETCH(QString, program);
    QFETCH(QStringList, versionArguments);
    QFETCH(QByteArray, helpMentions);
    QProcess kestrix;
    kestrix.start(program, versionArguments);
    QVERIFY(kestrix.waitForFinished(10000));
    QCOMPARE(kestrix.exitCode(), 0);
    QVERIFY(kestrix.readAllStandardOutput().startsWith("Kestrix 1."));
    kestrix.start(program, {QStringLiteral("--help")});
    QVERIFY(kestrix.waitForFinished(10000));
    QVERIFY(kestrix.readAllStandardOutput().contains(helpMentions));
}

void TestHeadless::serverControlCharactersMasked()
{
    // A POP3 server whose greeting holds every C0 and C1 control character
    // but CR and LF, DEL among them: U+009B alone starts an escape sequence
    // on some terminals.
    QString controls;
    for (char16_t c = 0x00; c <= 0x9f; ++c) {
        if (c < 0x20 ? (c != '\r' && c != '\n') : (c == 0x7f || c >= 0x80))
            controls += QChar(c);
    }
    QCOMPARE(controls.size(), 30 + 1 + 32);
    const QByteArray greeting = "+OK <" + controls.toUtf8() + ">\r\n";
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection())
            socket->write(greeting);
    });

    QTemporaryDir dir;
    {
        QFile ini(dir.filePath(QStringLiteral("Kestrix.INI")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Kestrix]\r\nLOGReset=True;\r\nLOGMail=True;\r\nMailCheckStartup=True;\r\nPOPActive1=True;\r\n"
                  "POPServer1=127.0.0.1:" + QByteArray::number(server.serverPort()) + ";\r\n");
    }
    QProcess kestrix;
    kestrix.setWorkingDirectory(dir.path());
    kestrix.start(QStringLiteral(KESTRIX_BINARY), {QStringLiteral("--headless")});
    QVERIFY(kestrix.waitForStarted());
    const auto stopped = qScopeGuard([&kestrix] {
        if (kestrix.state() != QProcess::NotRunning) {
            kestrix.kill();
            kestrix.waitForFinished(10000);
        }
    });
    const QString log = dir.filePath(QStringLiteral("Kestrix.LOG"));
    const QByteArray masked = "+OK <" + QByteArray(controls.size(), '?') + ">";
    QByteArray out;
    QTRY_VERIFY2_WITH_TIMEOUT((out += kestrix.readAllStandardOutput()).contains("message: " + masked + "\n"),
                              (out + readFile(log)).toPercentEncoding(" :<>?\n").constData(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains(": POP Authorization | " + masked + "\r\n"), 10000);
    ::kill(pid_t(kestrix.processId()), SIGTERM);
    QVERIFY(kestrix.waitForFinished(10000));
    out += kestrix.readAllStandardOutput();

    // Nothing of the greeting's controls comes through anywhere.
    for (const QByteArray &text : {out, readFile(log)}) {
        for (const QChar c : controls)
            QVERIFY2(!text.contains(QString(c).toUtf8()), qPrintable(QString::number(c.unicode(), 16)));
    }
}

QTEST_GUILESS_MAIN(TestHeadless)
#include "tst_headless.moc"
