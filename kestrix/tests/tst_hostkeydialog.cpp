// The host-key dialog: what it shows of the key, and that Trust writes the
// key as OpenSSH's known_hosts line (ssh-keygen reads it back).

#include "app/HostKeyDialog.h"
#include "core/net/KnownHosts.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// initTestCase() makes one key for the whole run; the tests work on copies of it and change only
// the port.
class TestHostKeyDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void showsTheKeyAndTrustWritesIt_data();
    void showsTheKeyAndTrustWritesIt();
    void oneDialogPerHost();

private:
    // Serves as HOME and holds the generated key pair; it is removed with the test object.
    QTemporaryDir m_home;
    SshHostKey m_key;
};

void TestHostKeyDialog::initTestCase()
{
    // This has to come before the first use of KnownHosts: a test below removes its directory with
    // everything in it, which must not be the user's own.
    qputenv("HOME", m_home.path().toUtf8());
    // A key pair of ssh-keygen's own: the fingerprint it prints is the
    // reference, not one worked out here.
    QProcess keygen;
    const QString key = m_home.path() + QStringLiteral("/host_key");
    // With -N the passphrase comes from the command line, so ssh-keygen does not stop to ask for
    // one.
    keygen.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                                QStringLiteral("-N"), QString(), QStringLiteral("-f"), key});
    QVERIFY(keygen.waitForFinished(30000) && keygen.exitCode() == 0);
    QFile pub(key + QStringLiteral(".pub"));
    QVERIFY(pub.open(QIODevice::ReadOnly));
    // A .pub file is one line of type, base64 key and comment, parted by spaces; the first two are
    // used.
    const QList<QByteArray> fields = pub.readAll().trimmed().split(' ');
    keygen.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"),
                                                QStringLiteral("-f"), key + QStringLiteral(".pub")});
    QVERIFY(keygen.waitForFinished(30000) && keygen.exitCode() == 0);
    m_key.host = QStringLiteral("203.0.113.5");
    m_key.type = QString::fromLatin1(fields.value(0));
    m_key.base64 = QString::fromLatin1(fields.value(1));
    // ssh-keygen -l prints the key's length, the fingerprint and the comment, so field 1 is the
    // fingerprint with its "SHA256:" in front.
    m_key.fingerprint = QString::fromLatin1(keygen.readAllStandardOutput().split(' ').value(1));
}

void TestHostKeyDialog::showsTheKeyAndTrustWritesIt_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("name"); // as ssh-keygen -F looks it up
    QTest::addColumn<bool>("existing"); // known_hosts has a line without its line end
    // known_hosts names a host on port 22 plainly and puts any other port behind brackets, hence
    // the two forms of name.
    QTest::newRow("port 22") << 22 << QStringLiteral("203.0.113.5") << false;
    QTest::newRow("another port, after a line without its end")
        << 2222 << QStringLiteral("[203.0.113.5]:2222") << true;
}

void TestHostKeyDialog::showsTheKeyAndTrustWritesIt()
{
    QFETCH(int, port);
    QFETCH(QString, name);
    QFETCH(bool, existing);
    QDir(KnownHosts::sshDirectory()).removeRecursively();
    if (existing) {
        QVERIFY(QDir().mkpath(KnownHosts::sshDirectory()));
        QFile f(KnownHosts::filePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // No line end on purpose: a key appended without one in front would run into this entry
        // and spoil both.
        f.write("other.example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIJ8bHs8eB1L0cH1n1n2Xz0R3Tt4y1Wy1jM8b2x3Yw9aB");
    }
    SshHostKey key = m_key;
    key.port = quint16(port);
    HostKeyDialog dialog(key);
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("Fingerprint"))->text(), m_key.fingerprint);
    dialog.show();
    // click() runs the connected slots before it returns, so the result and the file can be
    // checked at once.
    dialog.findChild<QPushButton *>(QStringLiteral("Trust"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    QProcess keygen;
    keygen.start(QStringLiteral("ssh-keygen"), {QStringLiteral("-F"), name, QStringLiteral("-f"), KnownHosts::filePath()});
    QVERIFY(keygen.waitForFinished(30000));
    // ssh-keygen -F ends with 0 only if it finds the host.
    QCOMPARE(keygen.exitCode(), 0);
    QVERIFY(keygen.readAllStandardOutput().contains(m_key.base64.toLatin1()));
    // The older entry must still be found under its own name after the new one was added.
    if (existing) {
        keygen.start(QStringLiteral("ssh-keygen"),
                     {QStringLiteral("-F"), QStringLiteral("other.example"), QStringLiteral("-f"), KnownHosts::filePath()});
        QVERIFY(keygen.waitForFinished(30000));
        QCOMPARE(keygen.exitCode(), 0);
    }
}

// The same host and port offered twice gives one dialog; port 2200 on the same host counts as
// another and gives a second. The dialogs are found as children of the window, so they also go
// with it.
void TestHostKeyDialog::oneDialogPerHost()
{
    QWidget window;
    HostKeyDialog::offer(&window, m_key);
    HostKeyDialog::offer(&window, m_key);
    QCOMPARE(window.findChildren<HostKeyDialog *>().size(), 1);
    SshHostKey other = m_key;
    other.port = 2200;
    HostKeyDialog::offer(&window, other);
    QCOMPARE(window.findChildren<HostKeyDialog *>().size(), 2);
}

QTEST_MAIN(TestHostKeyDialog)
#include "tst_hostkeydialog.moc"
