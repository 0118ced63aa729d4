#include <QtTest>

#include <csignal>
#include <sys/stat.h>

// The program itself: where it keeps its files (the working directory,
// --dir, --config-home, --demo) and one Kestrix per directory.
class TestProgramDirectory : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void filesGoToTheChosenDirectory_data();
    void filesGoToTheChosenDirectory();
    void configHomeIsCreatedPrivate();
    void unusableDirectoryIsRefused_data();
    void unusableDirectoryIsRefused();
    void secondKestrixOnADirectoryIsRefused_data();
    void secondKestrixOnADirectoryIsRefused();
    void lockOfAKilledKestrixIsTakenOver();
    void lockIsPrivateWhateverTheUmask();
    void secondWindowBringsTheFirstForward();
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();
    void demoKeepsADirectoryOfItsOwn_data();
    void demoKeepsADirectoryOfItsOwn();
    void demoWithAnotherDirectoryIsRefused();

private:
    // Started without a display and with HOME and XDG_CONFIG_HOME of the
    // test's own; waits until the first status line is out.
    bool start(QProcess &kestrix, const QString &program, const QStringList &arguments,
               const QString &workingDirectory, const QProcessEnvironment &extra = {});
    static bool stop(QProcess &kestrix);

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_home;
    std::vector<std::unique_ptr<QProcess>> m_started;
};

namespace {

const QString Kestrix = QStringLiteral(KESTRIX_BINARY);
const QString Nox = QStringLiteral(KESTRIX_NOX_BINARY);
const QString Ini = QStringLiteral("Kestrix.INI");
const QString Log = QStringLiteral("Kestrix.LOG");

QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Logging on, so that the start and the exit leave their lines.
const QByteArray LoggingIni = "[Kestrix]\r\nLOGReset=True;\r\nLOGConnection=True;\r\n";

} // namespace

void TestProgramDirectory::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_home = m_root->filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(m_home));
}

void TestProgramDirectory::cleanup()
{
    for (auto &p : m_started) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    m_started.clear();
    m_root.reset();
}

bool TestProgramDirectory::start(QProcess &kestrix, const QString &program, const QStringList &arguments,
                                 const QString &workingDirectory, const QProcessEnvironment &extra)
{
    QProcessEnvironment env = withoutDisplay();
    env.insert(QStringLiteral("HOME"), m_home);
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.insert(extra);
    kestrix.setProcessEnvironment(env);
    kestrix.setWorkingDirectory(workingDirectory);
    kestrix.start(program, arguments);
    if (!kestrix.waitForStarted())
        return false;
    QElapsedTimer waited;
    waited.start();
    while (!kestrix.canReadLine() && kestrix.state() == QProcess::Running && waited.elapsed() < 10000)
        kestrix.waitForReadyRead(100);
    return kestrix.canReadLine() && kestrix.readLine() == "status: Offline\n";
}

bool TestProgramDirectory::stop(QProcess &kestrix)
{
    ::kill(pid_t(kestrix.processId()), SIGTERM);
    return kestrix.waitForFinished(10000) && kestrix.exitStatus() == QProcess::NormalExit && kestrix.exitCode() == 0;
}

void TestProgramDirectory::filesGoToTheChosenDirectory_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("startedIn"); // relative to the test's root
    QTest::addColumn<QString>("filesIn");
    QTest::addColumn<QString>("xdgConfigHome"); // empty: unset

    const QStringList headless{QStringLiteral("--headless")};
    QTest::newRow("the working directory") << Kestrix << headless << "work" << "work" << QString();
    QTest::newRow("--dir, absolute") << Nox << QStringList{"--dir", "@/other"} << "work" << "other" << QString();
    QTest::newRow("--dir, relative to the working directory")
        << Nox << QStringList{"--dir", "../other"} << "work" << "other" << QString();
    QTest::newRow("--config-home, ~/.config") << Kestrix << QStringList{"--headless", "--config-home"} << "work"
                                              << "home/.config/kestrix" << QString();
    QTest::newRow("--config-home, XDG_CONFIG_HOME") << Nox << QStringList{"--config-home"} << "work"
                                                    << "xdg/kestrix" << "@/xdg";
    QTest::newRow("--config-home, a relative XDG_CONFIG_HOME does not count")
        << Nox << QStringList{"--config-home"} << "work" << "home/.config/kestrix" << "xdg";
}

void TestProgramDirectory::filesGoToTheChosenDirectory()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, startedIn);
    QFETCH(QString, filesIn);
    QFETCH(QString, xdgConfigHome);
    const QString root = m_root->path();
    for (QString &a : arguments)
        a.replace(QLatin1Char('@'), root);
    const QString work = m_root->filePath(startedIn);
    const QString files = m_root->filePath(filesIn);
    QVERIFY(QDir().mkpath(work));
    QVERIFY(QDir().mkpath(m_root->filePath(QStringLiteral("other"))));
    if (filesIn.startsWith(QLatin1String("other")))
        writeFile(QDir(files).filePath(Ini), LoggingIni);
    QProcessEnvironment extra;
    if (!xdgConfigHome.isEmpty())
        extra.insert(QStringLiteral("XDG_CONFIG_HOME"), QString(xdgConfigHome).replace(QLatin1Char('@'), root));

    QProcess kestrix;
    QVERIFY(start(kestrix, program, arguments, work, extra));
    QVERIFY(QFileInfo::exists(QDir(files).filePath(QStringLiteral("Kestrix.lock"))));
    QVERIFY(stop(kestrix));

    // The settings were read there (logging on) and saved there at exit.
    QVERIFY(readFile(QDir(files).filePath(Ini)).startsWith("[Kestrix]\r\n"));
    if (filesIn.startsWith(QLatin1String("other")))
        QVERIFY(readFile(QDir(files).filePath(Log)).endsWith("Kestrix exit\r\n"));
    QVERIFY(!QFileInfo::exists(QDir(files).filePath(QStringLiteral("Kestrix.lock"))));
    if (files != work)
        QCOMPARE(QDir(work).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestProgramDirectory::configHomeIsCreatedPrivate()
{
    // Neither ~/.config nor its kestrix folder exists yet.
    QProcess kestrix;
    QVERIFY(start(kestrix, Nox, {QStringLiteral("--config-home")}, m_root->path()));
    QVERIFY(stop(kestrix));
    for (const QString &dir : {QStringLiteral("/.config"), QStringLiteral("/.config/kestrix")}) {
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(m_home + dir).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
    }
}

void TestProgramDirectory::unusableDirectoryIsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("--dir that does not exist") << QStringList{"--dir", "@/missing"} << QByteArray("does not exist")
                                               << 2;
    QTest::newRow("--dir that is a file") << QStringList{"--dir", "@/file"} << QByteArray("is not a directory") << 2;
    QTest::newRow("--dir and --config-home") << QStringList{"--dir", "@", "--config-home"} << QByteArray("give one")
                                             << 1;
    QTest::newRow("--config-home under a file") << QStringList{"--config-home"} << QByteArray("cannot create") << 2;
}

void TestProgramDirectory::unusableDirectoryIsRefused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    QFETCH(int, exitCode);
    writeFile(m_root->filePath(QStringLiteral("file")), "x");
    for (QString &a : arguments)
        a.replace(QLatin1Char('@'), m_root->path());
    QProcess kestrix;
    QProcessEnvironment env = withoutDisplay();
    env.insert(QStringLiteral("HOME"), m_root->filePath(QStringLiteral("file")));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    kestrix.setProcessEnvironment(env);
    kestrix.setWorkingDirectory(m_root->path());
    kestrix.start(Nox, arguments);
    QVERIFY(kestrix.waitForFinished(10000));
    QCOMPARE(kestrix.exitCode(), exitCode);
    const QByteArray err = kestrix.readAllStandardError();
    QVERIFY2(err.startsWith("kestrix: ") && err.contains(message) && err.count('\n') == 1, err.constData());
    QCOMPARE(kestrix.readAllStandardOutput(), QByteArray());
}

void TestProgramDirectory::secondKestrixOnADirectoryIsRefused_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("startedIn");
    QTest::addColumn<bool>("oldLock");
    QTest::newRow("kestrix-nox in the same working directory") << Nox << QStringList() << "shared" << false;
    QTest::newRow("kestrix --headless in the same working directory")
        << Kestrix << QStringList{"--headless"} << "shared" << false;
    QTest::newRow("--dir naming it from elsewhere") << Nox << QStringList{"--dir", "../shared"} << "elsewhere"
                                                    << false;
    // A Kestrix runs for days: its lock does not go stale with age.
    QTest::newRow("a lock taken a day ago") << Nox << QStringList() << "shared" << true;
}

void TestProgramDirectory::secondKestrixOnADirectoryIsRefused()
{
    QFETCH(QString, second);
    QFETCH(QStringList, arguments);
    QFETCH(QString, startedIn);
    QFETCH(bool, oldLock);
    const QString shared = m_root->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(shared));
    QVERIFY(QDir().mkpath(m_root->filePath(QStringLiteral("elsewhere"))));
    writeFile(QDir(shared).filePath(Ini), LoggingIni);

    QProcess first;
    QVERIFY(start(first, Nox, {}, shared));
    if (oldLock) {
        QFile lock(QDir(shared).filePath(QStringLiteral("Kestrix.lock")));
        QVERIFY(lock.open(QIODevice::ReadWrite));
        QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
    }

    QProcess other;
    other.setProcessEnvironment(withoutDisplay());
    other.setWorkingDirectory(m_root->filePath(startedIn));
    other.start(second, arguments);
    QVERIFY(other.waitForFinished(10000));
    QCOMPARE(other.exitCode(), 2);
    const QByteArray err = other.readAllStandardError();
    QCOMPARE(err, QStringLiteral("kestrix: %1 is in use by another Kestrix (process %2)\n")
                      .arg(shared)
                      .arg(first.processId())
                      .toLocal8Bit());
    QCOMPARE(other.readAllStandardOutput(), QByteArray());

    // The first one was not disturbed: one start, and its exit, in its log.
    QVERIFY(stop(first));
    const QByteArray log = readFile(QDir(shared).filePath(Log));
    QCOMPARE(log.count("Kestrix started"), 1);
    QCOMPARE(log.count("Kestrix exit"), 1);
}

void TestProgramDirectory::lockOfAKilledKestrixIsTakenOver()
{
    const QString dir = m_root->path();
    QProcess first;
    QVERIFY(start(first, Nox, {}, dir));
    first.kill(); // no exit sequence: the lock file stays behind
    QVERIFY(first.waitForFinished(5000));
    QVERIFY(QFileInfo::exists(QDir(dir).filePath(QStringLiteral("Kestrix.lock"))));

    QProcess second;
    QVERIFY(start(second, Nox, {}, dir));
    QVERIFY(stop(second));
}

void TestProgramDirectory::lockIsPrivateWhateverTheUmask()
{
    const QString dir = m_root->path();
    QProcess kestrix;
    const mode_t oldMask = ::umask(0); // the program inherits it
    const bool started = start(kestrix, Nox, {}, dir);
    ::umask(oldMask);
    QVERIFY(started);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(QDir(dir).filePath(QStringLiteral("Kestrix.lock"))).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0600);
    QVERIFY(stop(kestrix));
}

void TestProgramDirectory::secondWindowBringsTheFirstForward()
{
    const QString dir = m_root->path();
    QProcessEnvironment offscreen;
    offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    auto &first = *m_started.emplace_back(std::make_unique<QProcess>());
    QProcessEnvironment env = withoutDisplay();
    env.insert(offscreen);
    first.setProcessEnvironment(env);
    first.setWorkingDirectory(dir);
    first.start(Kestrix, {});
    QVERIFY(first.waitForStarted());
    // The window's Kestrix holds the lock once it runs.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QDir(dir).filePath(QStringLiteral("Kestrix.lock"))), 10000);
    // A second one started before the first listens is refused all the
    // same, only without bringing anything forward; it is tried again then.
    const QByteArray expected =
        QStringLiteral("kestrix: %1 is in use by another Kestrix (process %2); its window was brought forward\n")
            .arg(dir)
            .arg(first.processId())
            .toLocal8Bit();
    QByteArray said;
    const auto secondRaisesTheFirst = [&] {
        QProcess second;
        second.setProcessEnvironment(env);
        second.setWorkingDirectory(dir);
        second.start(Kestrix, {});
        if (!second.waitForFinished(10000) || second.exitCode() != 2)
            return false;
        said = second.readAllStandardError();
        return said == expected;
    };
    QTRY_VERIFY_WITH_TIMEOUT(secondRaisesTheFirst(), 10000);
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(stop(first));
}

void TestProgramDirectory::helpAndVersionNeedNoDisplay_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("output");
    for (const QString &program : {Kestrix, Nox}) {
        const QString name = QFileInfo(program).fileName();
        QTest::addRow("%s --help", qPrintable(name)) << program << "--help" << QByteArray("--config-home");
        QTest::addRow("%s --version", qPrintable(name)) << program << "--version" << QByteArray("Kestrix 1.");
    }
}

void TestProgramDirectory::helpAndVersionNeedNoDisplay()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    QFETCH(QByteArray, output);
    QProcess kestrix;
    kestrix.setProcessEnvironment(withoutDisplay());
    kestrix.setWorkingDirectory(m_root->path());
    kestrix.start(program, {option});
    QVERIFY(kestrix.waitForFinished(10000));
    QCOMPARE(kestrix.exitCode(), 0);
    QVERIFY(kestrix.readAllStandardOutput().contains(output));
    // Nothing was started: no lock, no settings.
    QCOMPARE(QDir(m_root->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"home"});
}

QTEST_GUILESS_MAIN(TestProgramDirectory)
void TestProgramDirectory::demoKeepsADirectoryOfItsOwn_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("xdgCacheHome"); // empty: unset
    QTest::addColumn<QString>("filesIn");
    QTest::newRow("kestrix --headless --demo, ~/.cache")
        << Kestrix << QStringList{"--headless", "--demo"} << QString() << "home/.cache/kestrix/demo";
    QTest::newRow("kestrix-nox --demo, XDG_CACHE_HOME") << Nox << QStringList{"--demo"} << "@/cache"
                                                        << "cache/kestrix/demo";
}

void TestProgramDirectory::demoKeepsADirectoryOfItsOwn()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, xdgCacheHome);
    QFETCH(QString, filesIn);
    const QString root = m_root->path();
    const QString work = m_root->filePath(QStringLiteral("work"));
    const QString demo = m_root->filePath(filesIn);
    QVERIFY(QDir().mkpath(work));
    QProcessEnvironment extra;
    if (!xdgCacheHome.isEmpty())
        extra.insert(QStringLiteral("XDG_CACHE_HOME"), QString(xdgCacheHome).replace(QLatin1Char('@'), root));

    QProcess kestrix;
    QVERIFY(start(kestrix, program, arguments, work, extra));
    // One link, publishing the shipped sample into the demo's www/ folder;
    // no clock, no mail, nothing at exit.
    const QByteArray sample = QFile::encodeName(QStringLiteral(KESTRIX_SAMPLE_TEMPLATE));
    const QByteArray expected = "[Kestrix]\r\nLOGReset=True;\r\nLOGConnection=True;\r\nLOGMail=False;\r\n"
                                "LOGTime=False;\r\nAutoDisconnect=False;\r\nStartupState=0;\r\nDialOnDemand=False;\r\n"
                                "NTPactive=False;\r\nAutoSyncStartup=False;\r\nAutoSyncOnline=False;\r\n"
                                "AutoONline=True;\r\nAutoOFFline=False;\r\nAutoTray=False;\r\nMailCheckStartup=False;\r\n"
                                "LogonTimeout=60;\r\nLogoffTimeout=45;\r\nMailCheckInterval=5;\r\nActive1=True;\r\n"
                                "RemoteHost1=file://" + QFile::encodeName(demo) + "/www;\r\nLogin1=;\r\nPassword1=;\r\n"
                                "Template1=" + sample + ";\r\nLocalFile1=Kestrix.htm;\r\nRemoteFile1=index.html;\r\n"
                                "IPDummy1=NOT.ON.LINE.NOW;\r\nDateTimeDummy1=<$DateTime>;\r\n"
                                "HTTPDummy1=HTTP Server NOT available;\r\nFTPDummy1=FTP Server NOT available;\r\n"
                                "AutoHTTP1=False;\r\nAutoFTP1=False;\r\nRetryImmediate1=False;\r\nRetryCount1=0;\r\n";
    QCOMPARE(readFile(QDir(demo).filePath(Ini)), expected);
    QVERIFY(QFileInfo(QDir(demo).filePath(QStringLiteral("www"))).isDir());
    QVERIFY(QFileInfo::exists(QDir(demo).filePath(QStringLiteral("Kestrix.lock"))));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(demo).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    QVERIFY(stop(kestrix));
    // It says where the page is.
    const QByteArray err = kestrix.readAllStandardError();
    QVERIFY2(err.contains("kestrix: demo: the page is published to " + QFile::encodeName(demo) + "/www/index.html"),
             err.constData());
    QCOMPARE(QDir(work).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestProgramDirectory::demoWithAnotherDirectoryIsRefused()
{
    QProcess kestrix;
    QProcessEnvironment env = withoutDisplay();
    env.insert(QStringLiteral("HOME"), m_home);
    kestrix.setProcessEnvironment(env);
    kestrix.setWorkingDirectory(m_root->path());
    kestrix.start(Nox, {QStringLiteral("--demo"), QStringLiteral("--config-home")});
    QVERIFY(kestrix.waitForFinished(10000));
    QCOMPARE(kestrix.exitCode(), 1);
    QVERIFY(kestrix.readAllStandardError().contains("--demo keeps its own directory"));
    QVERIFY(!QFileInfo::exists(m_root->filePath(QStringLiteral("home/.cache"))));
}

#include "tst_programdirectory.moc"
