/*
 * Puts pages into local folders through FolderClient and checks both the files and the notices the
 * client sends on the way. A test takes the client through connectToHost(), authenticate() and
 * putFile(), in that order; open() does the first two. NoticeRecorder keeps the client's notices
 * as lines of text, and the tests wait for a certain line, as results arrive through the event
 * loop after the call has returned. A CallGuard stands around single calls, and synchronous() has
 * to stay empty: no notice may come while such a call is still running. The failure tests also
 * compare the folder before and after.
 */
#include "NoticeRecorder.h"

#include "FolderClient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// The local folder kind on the real file system: a folder of the test's
// own, and, in the private mount namespace CTest runs the test in, a
// read-only and a full tmpfs.
class TestFolderClient : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this once before everything else, the _data functions included, so they can
    // already use m_dir and the mounts.
    void initTestCase();
    void cleanupTestCase();
    void putWritesThePageWhole_data();
    void putWritesThePageWhole();
    void failuresSayWhy_data();
    void failuresSayWhy();
    void cancelLeavesItIdle();

private:
    // Connects to folder and logs on; false when a step failed.
    bool open(FolderClient &client, NoticeRecorder &notices, const QString &folder);
    // Hidden files are listed too, since a temporary file left behind might have a name that
    // starts with a dot.
    QStringList namesIn(const QString &folder) const { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }
    bool mountTmpfs(const QString &path, unsigned long flags, const char *options);

    QTemporaryDir m_dir;
    QStringList m_mounts;
    // True only when both mounts succeeded; without them the rows that need them are skipped.
    bool m_mountsMade = false;
};

bool TestFolderClient::mountTmpfs(const QString &path, unsigned long flags, const char *options)
{
    if (!QDir().mkpath(path))
        return false;
    if (::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", flags, options) != 0)
        return false;
    // Noted only after the mount succeeded, so that cleanupTestCase() does not unmount a path that
    // was never mounted.
    m_mounts << path;
    return true;
}

void TestFolderClient::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Only in a mount namespace of the test's own (as CTest starts it):
    // never on the machine's own mount table.
    if (qEnvironmentVariableIsSet("KX_PRIVATE_MOUNTS") && ::geteuid() == 0) {
        // When the second mount fails the first one is still noted in m_mounts and is taken down
        // at the end, though m_mountsMade stays false.
        m_mountsMade = mountTmpfs(m_dir.filePath(QStringLiteral("ro")), MS_RDONLY, "size=64k")
            && mountTmpfs(m_dir.filePath(QStringLiteral("full")), 0, "size=64k");
        if (m_mountsMade) {
            // The old page, then a filler that takes every block left.
            QFile old(m_dir.filePath(QStringLiteral("full/index.htm")));
            QVERIFY(old.open(QIODevice::WriteOnly));
            QCOMPARE(old.write("old page\n"), qint64(9));
            old.close();
            QFile filler(m_dir.filePath(QStringLiteral("full/filler")));
            // Unbuffered, so that each write() goes to the file system and tells at once when it
            // is full. With a buffer it would report success for blocks that were never stored.
            // With 4 KiB pages the 64 KiB hold 16 blocks, so the loop ends after 15 writes at
            // most.
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'x');
            while (filler.write(block) == block.size()) {
            }
        }
    }
}

void TestFolderClient::cleanupTestCase()
{
    // MNT_DETACH takes the mount out of the tree even if something still uses it, so the temporary
    // folder can be removed afterwards.
    for (const QString &path : m_mounts)
        ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
}

bool TestFolderClient::open(FolderClient &client, NoticeRecorder &notices, const QString &folder)
{
    {
        // The guard ends with its block, before the wait below: notices are wrong during the call
        // but expected once the event loop runs.
        NoticeRecorder::CallGuard guard(notices);
        if (!client.connectToHost(QStringLiteral("file://") + folder))
            return false;
    }
    // Waits for an error as well, so a connect that fails ends the wait at once and not at the
    // timeout. The next check tells the two apart.
    if (!QTest::qWaitFor([&] { return client.protocolState() == ProtocolState::Authorization || !notices.errors().isEmpty(); }))
        return false;
    if (!notices.errors().isEmpty())
        return false;
    {
        NoticeRecorder::CallGuard guard(notices);
        // The folder client still wants this step before a put, but login and password make no
        // difference to it.
        if (!client.authenticate(QStringLiteral("ignored"), QStringLiteral("ignored")))
            return false;
    }
    return QTest::qWaitFor([&] { return notices.contains(QStringLiteral("logonComplete")); });
}

void TestFolderClient::putWritesThePageWhole_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("oldPage"); // empty: no page there before
    QByteArray all;
    // The 256 values include zero, CR and LF, so a put that treats the page as text or stops at a
    // zero byte would show.
    for (int c = 0; c < 256; ++c)
        all.append(char(c));
    QByteArray big;
    // A line has 29 bytes and the digits of its number. The 3000 lines come to 87000 + 10890 =
    // 97890 bytes, more than one chunk of 64 KiB. The \xe9 bytes are not valid UTF-8, so a
    // conversion on the way would change them.
    for (int i = 0; i < 3000; ++i)
        big += "<p>" + QByteArray::number(i) + " \xe9t\xe9 NOT.ON.LINE.NOW</p>\r\n"; // > 64 KiB: several chunks
    QTest::newRow("new page") << QByteArray("<p>198.18.0.2</p>\r\n") << QByteArray();
    QTest::newRow("every byte over an old page") << all << QByteArray("an older, longer page than the new one\n");
    QTest::newRow("several chunks") << big << QByteArray("old\n");
    // Nothing is written, yet the four old bytes have to go: a put that does not replace the old
    // content would leave them.
    QTest::newRow("empty page") << QByteArray() << QByteArray("old\n");
}

void TestFolderClient::putWritesThePageWhole()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, oldPage);
    // A folder for each row, such as site-new-page, so that the page of one row is not found by
    // the next.
    const QString folder = m_dir.filePath(QStringLiteral("site-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(QDir().mkpath(folder));
    const QString local = m_dir.filePath(QStringLiteral("rendered.htm"));
    QFile l(local);
    QVERIFY(l.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(l.write(page), qint64(page.size()));
    // Closed before the put, so the whole page is in the file and not still in the buffer when the
    // client reads it.
    l.close();
    if (!oldPage.isEmpty()) {
        QFile old(folder + QStringLiteral("/index.htm"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(oldPage);
    }

    FolderClient client;
    NoticeRecorder notices(&client);
    QVERIFY(open(client, notices, folder));
    {
        NoticeRecorder::CallGuard guard(notices);
        QVERIFY(client.putFile(local, QStringLiteral("index.htm")));
        // The call returns with the transfer still ahead, so the client has to count as busy here.
        QVERIFY(client.isBusy());
    }
    QVERIFY(QTest::qWaitFor([&] { return notices.contains(QStringLiteral("transfer 5")); }));
    QCOMPARE(notices.synchronous(), QStringList());
    QCOMPARE(notices.errors(), QStringList());
    // The line carries the bytes sent, 19 for the row "new page". Comparing the whole list also
    // makes sure that it came only once.
    QCOMPARE(notices.matching(QStringLiteral("transfer 5")), QStringList{QStringLiteral("transfer 5 %1").arg(page.size())});
    // The recorder was not cleared after open(), so five of the lines come from connect and logon
    // and the sixth is the start of the put.
    QCOMPARE(notices.notices.mid(0, 6),
             (QStringList{QStringLiteral("state 3"), QStringLiteral("state 4"), QStringLiteral("protocol 1"),
                          QStringLiteral("protocol 2"), QStringLiteral("logonComplete"), QStringLiteral("transfer 1 0")}));
    QVERIFY(!client.isBusy());

    QFile target(folder + QStringLiteral("/index.htm"));
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), page);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(target.fileName()).constData(), &st), 0);
    // The mask drops the file type and keeps the permission bits. A page that kept the 0600 usual
    // for private temporary files would fail here, as a web server under another user could not
    // read it.
    QCOMPARE(st.st_mode & 07777, mode_t(0644));
    // No temporary file is left beside the page.
    QCOMPARE(namesIn(folder), QStringList{QStringLiteral("index.htm")});

    client.quit();
    QVERIFY(QTest::qWaitFor([&] { return notices.contains(QStringLiteral("state 6")); }));
    QVERIFY(client.isIdle());
    QCOMPARE(notices.synchronous(), QStringList());
}

// The steps differ in how the failure arrives. For connectAtOnce, put and missingLocal the call
// itself returns it; for connect and putNotice the call succeeds and an error notice follows.
// missingLocal is a put whose local page was never made.
void TestFolderClient::failuresSayWhy_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("step"); // the step that fails: connect, put (at once), or putNotice
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason"); // contained in the description
    QTest::addColumn<bool>("needsMounts");
    const QString dir = m_dir.path();
    // Made here because the data function runs before the rows; the file is closed when the
    // function ends.
    QFile plain(m_dir.filePath(QStringLiteral("plain-file")));
    if (plain.open(QIODevice::WriteOnly))
        plain.write("x");
    QTest::newRow("relative folder") << QStringLiteral("file://srv/www") << "index.htm" << "connectAtOnce"
                                     << ComponentError::InvalidArgument << "absolute path" << false;
    QTest::newRow("missing folder") << "file://" + dir + "/missing" << "index.htm" << "connect"
                                    << ComponentError::HostNotFound << dir + "/missing: No such file or directory" << false;
    QTest::newRow("not a folder") << "file://" + dir + "/plain-file" << "index.htm" << "connect"
                                  << ComponentError::HostNotFound << "plain-file: Not a directory" << false;
    // A read-only mount and not permission bits, because the test runs as root here and root may
    // write in spite of them.
    QTest::newRow("read-only folder") << "file://" + dir + "/ro" << "index.htm" << "connect"
                                      << ComponentError::ConnectionRefused << "ro is not writable: Read-only file system" << true;
    // The connect succeeds, since the folder is writable; the lack of room shows only when the
    // page is written.
    QTest::newRow("full file system") << "file://" + dir + "/full" << "index.htm" << "putNotice"
                                      << ComponentError::ServerRefused << "/full/index.htm: No space left on device" << true;
    QTest::newRow("name with a slash") << "file://" + dir << "sub/index.htm" << "put" << ComponentError::InvalidArgument
                                       << "a file name inside the folder: sub/index.htm" << false;
    QTest::newRow("parent") << "file://" + dir << ".." << "put" << ComponentError::InvalidArgument
                            << "a file name inside the folder: .." << false;
    QTest::newRow("no name") << "file://" + dir << "" << "put" << ComponentError::InvalidArgument
                             << "a file name inside the folder" << false;
    QTest::newRow("page not rendered") << "file://" + dir << "index.htm" << "missingLocal" << ComponentError::LocalFile
                                       << "no-such-page.htm: No such file or directory" << false;
}

void TestFolderClient::failuresSayWhy()
{
    QFETCH(QString, host);
    QFETCH(QString, remote);
    QFETCH(QString, step);
    QFETCH(int, code);
    QFETCH(QString, reason);
    QFETCH(bool, needsMounts);
    if (needsMounts && !m_mountsMade)
        QSKIP("needs root in a mount namespace of its own (KX_PRIVATE_MOUNTS, as CTest runs it)");

    FolderClient client;
    NoticeRecorder notices(&client);
    if (step == QLatin1String("connectAtOnce")) {
        const CallResult result = client.connectToHost(host);
        QVERIFY(!result);
        QCOMPARE(result.code, code);
        QVERIFY2(result.description.contains(reason), qPrintable(result.description));
        QVERIFY(client.isIdle());
        return;
    }
    if (step == QLatin1String("connect")) {
        {
            NoticeRecorder::CallGuard guard(notices);
            QVERIFY(client.connectToHost(host));
        }
        QVERIFY(QTest::qWaitFor([&] { return notices.contains(QStringLiteral("state 6")); }));
        QCOMPARE(notices.synchronous(), QStringList());
        QCOMPARE(notices.errors().size(), 1);
        // The blank behind the code keeps a code from matching a longer one that starts with the
        // same digits.
        QVERIFY2(notices.errors().first().startsWith(QStringLiteral("error %1 ").arg(code)), qPrintable(notices.errors().first()));
        QVERIFY2(notices.errors().first().contains(reason), qPrintable(notices.errors().first()));
        QVERIFY(client.isIdle());
        return;
    }
    const QString folder = host.mid(7);
    const QByteArray before = [&] {
        QFile f(folder + QStringLiteral("/index.htm"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QStringList namesBefore = namesIn(folder);
    QVERIFY(open(client, notices, folder));
    const QString local = step == QLatin1String("missingLocal") ? m_dir.filePath(QStringLiteral("no-such-page.htm"))
                                                                 : m_dir.filePath(QStringLiteral("page.htm"));
    if (step != QLatin1String("missingLocal")) {
        QFile l(local);
        QVERIFY(l.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Two blocks of 4 KiB, too much for the full tmpfs, where nothing is free.
        l.write(QByteArray(8192, 'n'));
    }
    CallResult result;
    {
        NoticeRecorder::CallGuard guard(notices);
        result = client.putFile(local, remote);
    }
    if (step == QLatin1String("putNotice")) {
        QVERIFY(result);
        QVERIFY(QTest::qWaitFor([&] { return !notices.errors().isEmpty(); }));
        QVERIFY2(notices.errors().first().startsWith(QStringLiteral("error %1 ").arg(code)), qPrintable(notices.errors().first()));
        QVERIFY2(notices.errors().first().contains(reason), qPrintable(notices.errors().first()));
        // A failed put must not also report its end as if the page had arrived.
        QVERIFY(!notices.contains(QStringLiteral("transfer 5")));
        QVERIFY(!client.isBusy());
    } else {
        QVERIFY(!result);
        QCOMPARE(result.code, code);
        QVERIFY2(result.description.contains(reason), qPrintable(result.description));
        QVERIFY(!client.isBusy());
    }
    QCOMPARE(notices.synchronous(), QStringList());
    // The page that was there stays whole, and nothing is left beside it.
    QFile after(folder + QStringLiteral("/index.htm"));
    // A missing page reads as empty here, the same as an empty one; the list of names in the next
    // check tells them apart.
    QCOMPARE(after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray(), before);
    QCOMPARE(namesIn(folder), namesBefore);
    client.quit();
    QVERIFY(client.isIdle());
}

void TestFolderClient::cancelLeavesItIdle()
{
    const QString folder = m_dir.filePath(QStringLiteral("cancelled"));
    QVERIFY(QDir().mkpath(folder));
    const QString local = m_dir.filePath(QStringLiteral("cancel-page.htm"));
    QFile l(local);
    QVERIFY(l.open(QIODevice::WriteOnly));
    l.write("new page\n");
    l.close();
    FolderClient client;
    NoticeRecorder notices(&client);
    QVERIFY(open(client, notices, folder));
    QVERIFY(client.putFile(local, QStringLiteral("index.htm")));
    // No event loop runs between putFile() and cancel(), so the work the put has posted is still
    // waiting when it is called off.
    client.cancel();
    QVERIFY(client.isIdle());
    QVERIFY(!client.isBusy());
    // What the put had posted comes to nothing, and a new connect may follow.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QVERIFY(!notices.contains(QStringLiteral("transfer")));
    QCOMPARE(namesIn(folder), QStringList());
    // open() waits for "logonComplete" and gives up on any error, so lines from the first logon
    // would end its waits too early.
    notices.clear();
    QVERIFY(open(client, notices, folder));
}

QTEST_GUILESS_MAIN(TestFolderClient)
#include "tst_folderclient.moc"
