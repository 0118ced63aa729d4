// Trusting a server's own certificate, the same way for FTPS (vsftpd),
// POP3S (dovecot) and DAVS (nginx): a CA file, SSL_CERT_FILE, a certificate
// pinned in the trust file, and the refusals that name the fingerprint.

#include "CertificatePins.h"
#include "DavClient.h"
#include "NoticeRecorder.h"
#include "PeerInfo.h"
#include "QtFtpClient.h"
#include "QtPopClient.h"
#include "app/TrustCertificateCommand.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// trust() and trustCommand() need the running peers that PeerInfo describes, while the two pinFile
// tests work on files alone. Every test keeps its trust file in a temporary directory, so no pin
// carries over from one row to the next.
class TestCertificateTrust : public QObject
{
    Q_OBJECT
private slots:
    void trust_data();
    void trust();
    void pinFile_data();
    void pinFile();
    void pinFileIsPrivateAndReplaced();
    void trustCommand_data();
    void trustCommand();

private:
    // A missing file reads as empty. trustCommand() relies on this: where no trust file was
    // written, the search for a pin simply finds none.
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

namespace {

// How a row of trust() lets the client know the certificate: by setCaFile(), by the environment,
// not at all, by a pin with the right fingerprint, or by a pin with OtherFingerprint.
enum class Trust { CaFile, SslCertFile, Nothing, Pinned, PinnedOther };

// A fingerprint of no certificate the fixtures have.
const QString OtherFingerprint = QStringLiteral(
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF");

} // namespace

// Lets the test table carry Trust values through Qt's meta-type system. The macro has to stand
// outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(Trust)

void TestCertificateTrust::trust_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Trust>("trust");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("reason"); // in the refusal, beside the fingerprint

    // Three protocols with five cases each give fifteen rows, so a difference between the clients
    // shows up as a single failing row.
    for (const char *kind : {"ftpes", "pop3s", "davs"}) {
        const QString k = QString::fromLatin1(kind);
        QTest::newRow(qPrintable(k + ": CA file")) << k << Trust::CaFile << true << "";
        QTest::newRow(qPrintable(k + ": SSL_CERT_FILE")) << k << Trust::SslCertFile << true << "";
        QTest::newRow(qPrintable(k + ": untrusted, refused with its fingerprint"))
            << k << Trust::Nothing << false << "not trusted, SHA-256 ";
        QTest::newRow(qPrintable(k + ": pinned")) << k << Trust::Pinned << true << "";
        // The pin file names the right server with a wrong fingerprint. This must be refused as a
        // change, with another reason than a server that has no pin at all.
        QTest::newRow(qPrintable(k + ": pinned, then changed")) << k << Trust::PinnedOther << false << "has changed";
    }
}

void TestCertificateTrust::trust()
{
    QFETCH(QString, kind);
    QFETCH(Trust, trust);
    QFETCH(bool, accepted);
    QFETCH(QString, reason);

    const QString peerName = kind == QLatin1String("ftpes") ? QStringLiteral("vsftpd-tls")
        : kind == QLatin1String("pop3s")                     ? QStringLiteral("dovecot")
                                                             : QStringLiteral("nginx-dav");
    const PeerInfo peer = PeerInfo::load(peerName);
    QVERIFY2(peer.isValid(), qPrintable(peer.error));
    // vsftpd's and dovecot's certificates sign themselves; nginx's has a CA.
    const QString ca = peer.values.contains(QLatin1String("ca")) ? peer.text("ca") : peer.text("cert");
    // The expected value comes from the fixture and not from the client's own code, so a wrong
    // digest or format in the client cannot agree with itself.
    const QString fingerprint = peer.text("fingerprint"); // as openssl wrote it
    QVERIFY(!fingerprint.isEmpty());
    const QString hostPort = kind == QLatin1String("ftpes") ? peer.hostPort() : peer.hostPort("tlsPort");

    QTemporaryDir dir;
    const QString pinFile = dir.filePath(CertificatePins::FileName);
    if (trust == Trust::Pinned || trust == Trust::PinnedOther) {
        CertificatePins pins;
        // A pin belongs to host and port together, so the key has to be the same text that is
        // later given to connectToHost() behind the scheme.
        pins.pin(hostPort, trust == Trust::Pinned ? fingerprint : OtherFingerprint);
        QString error;
        QVERIFY2(pins.write(pinFile, &error), qPrintable(error));
    }
    if (trust == Trust::SslCertFile)
        qputenv("SSL_CERT_FILE", QFile::encodeName(ca));
    // Runs on every way out, including the early return of a failed QVERIFY. A variable left set
    // would make the server's certificate trusted in later rows that expect a refusal.
    const auto unset = qScopeGuard([] { qunsetenv("SSL_CERT_FILE"); });
    const QString caFile = trust == Trust::CaFile ? ca : QString();

    // Owns whichever client the row needs. The recorder is declared after it and so is destroyed
    // first, while the client it listens to still exists.
    std::unique_ptr<QObject> client;
    std::unique_ptr<NoticeRecorder> notices;
    QString success;
    if (kind == QLatin1String("pop3s")) {
        auto *pop = new QtPopClient;
        // Handed to the owner at once, so that a failing check further down cannot leak the
        // client.
        client.reset(pop);
        pop->tlsPolicy().setPinFile(pinFile);
        pop->setCaFile(caFile);
        // Attached before connecting, so that an early error is recorded too.
        notices = std::make_unique<NoticeRecorder>(pop);
        QVERIFY(pop->connectToHost(QStringLiteral("pop3s://") + hostPort));
        // Connecting goes on in the event loop, and TLS can end it either way: the client asks for
        // the logon, or an error is noted. Waiting for both lets a refused row go on at once
        // instead of using up the 10 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(pop->protocolState() == ProtocolState::Authorization || !notices->errors().isEmpty(),
                                 10000);
        if (notices->errors().isEmpty())
            QVERIFY(pop->authenticate(QStringLiteral("tester"), peer.text("password")));
        success = QStringLiteral("messageCount");
    } else {
        // The FTP and DAV clients share this base class, so everything after the choice of pin
        // file is the same code. tlsPolicy() is called through the concrete type before the
        // pointer is widened.
        FtpClient *ftp = nullptr;
        if (kind == QLatin1String("ftpes")) {
            auto *own = new QtFtpClient;
            own->tlsPolicy().setPinFile(pinFile);
            ftp = own;
        } else {
            auto *own = new DavClient;
            own->tlsPolicy().setPinFile(pinFile);
            ftp = own;
        }
        client.reset(ftp);
        ftp->setCaFile(caFile);
        notices = std::make_unique<NoticeRecorder>(ftp);
        const QString scheme = kind == QLatin1String("ftpes") ? QStringLiteral("ftpes://") : QStringLiteral("davs://");
        QVERIFY(ftp->connectToHost(scheme + hostPort));
        QTRY_VERIFY_WITH_TIMEOUT(ftp->protocolState() == ProtocolState::Authorization || !notices->errors().isEmpty(),
                                 10000);
        // A refused certificate has to stop the session before any password is sent, so the logon
        // is tried only when there is no error.
        if (notices->errors().isEmpty())
            QVERIFY(ftp->authenticate(peer.text("user"), peer.text("password")));
        success = QStringLiteral("logonComplete");
    }
    // Waits for the notice that marks a finished logon, which differs between mail and file
    // clients. The error list ends the wait as well, which covers the rows that failed before
    // logging on.
    QTRY_VERIFY2_WITH_TIMEOUT(notices->contains(success) || !notices->errors().isEmpty(),
                              qPrintable(notices->notices.join(QLatin1String(" | "))), 15000);
    if (accepted) {
        QVERIFY2(notices->errors().isEmpty(), qPrintable(notices->errors().join(QLatin1String(" | "))));
        // An upload's own connections (FTP's data connection) trust the same.
        if (auto *ftp = qobject_cast<FtpClient *>(client.get())) {
            // Reached for FTP and DAV only; for the POP client the cast gives null and the upload
            // is left out.
            const QString local = dir.filePath(QStringLiteral("page.htm"));
            QFile page(local);
            QVERIFY(page.open(QIODevice::WriteOnly));
            page.write("trusted page");
            page.close();
            QVERIFY(ftp->putFile(local, QStringLiteral("trust.htm")));
            // The 12 is the size of "trusted page" in bytes, so the notice shows that the whole
            // file went over.
            QTRY_VERIFY2_WITH_TIMEOUT(notices->contains(QStringLiteral("transfer %1 12").arg(FtpClient::TransferEnded))
                                          || !notices->errors().isEmpty(),
                                      qPrintable(notices->notices.join(QLatin1String(" | "))), 15000);
            QVERIFY2(notices->errors().isEmpty(), qPrintable(notices->errors().join(QLatin1String(" | "))));
        }
        // Accepted rows end here; everything below is about refusals.
        return;
    }
    QVERIFY(!notices->contains(success));
    const QStringList errors = notices->errors();
    // One refusal must give one error, not a second one from the closing connection.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("error %1 TLS: ").arg(ComponentError::Tls)), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(reason), qPrintable(errors.first()));
    // The message has to carry the fingerprint the server showed and, below, its host and port, so
    // that a user can compare them and decide on a pin.
    QVERIFY2(errors.first().contains(fingerprint), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(hostPort), qPrintable(errors.first()));
    // For a changed certificate the old fingerprint is named beside the new one.
    if (trust == Trust::PinnedOther)
        QVERIFY(errors.first().contains(OtherFingerprint));
}

void TestCertificateTrust::pinFile_data()
{
    const QByteArray fp = OtherFingerprint.toLatin1();
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("pinned");

    QTest::newRow("one pin") << "h.example:443 " + fp + "\n" << true << "h.example:443" << OtherFingerprint;
    QTest::newRow("comments, blank lines, no last line end")
        << "# mine\n\n[::1]:990 " + fp << true << "[::1]:990" << OtherFingerprint;
    // The same host on port 8443 gets nothing from the pin for port 443, yet the file itself is in
    // order.
    QTest::newRow("another port is another server") << "h.example:443 " + fp + "\n" << true << "h.example:8443"
                                                    << "";
    // Empty content makes pinFile() write no file at all. That counts as having no pins, not as an
    // error.
    QTest::newRow("absent file") << QByteArray() << true << "h.example:443" << "";
    // Only the upper-case form is taken, though the digits mean the same.
    QTest::newRow("lower-case hex") << "h.example:443 " + fp.toLower() + "\n" << false << "h.example:443" << "";
    // The first 20 characters are "00:11:22:33:44:55:66", seven bytes of the 32 a SHA-256
    // fingerprint has.
    QTest::newRow("short fingerprint") << "h.example:443 " + fp.left(20) + "\n" << false << "h.example:443" << "";
    QTest::newRow("no port") << "h.example " + fp + "\n" << false << "h.example:443" << "";
    QTest::newRow("a third field") << "h.example:443 " + fp + " x\n" << false << "h.example:443" << "";
    // The first line is a good pin for the very host asked for, and it still must not count.
    QTest::newRow("one bad line spoils the file")
        << "h.example:443 " + fp + "\ngarbage\n" << false << "h.example:443" << "";
}

// A damaged trust file trusts nothing and says so.
void TestCertificateTrust::pinFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, readable);
    QFETCH(QString, host);
    QFETCH(QString, pinned);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kestrix.trust"));
    if (!content.isEmpty()) {
        // Leaving the block closes the file and so flushes it before read() opens the same path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QString error;
    const CertificatePins pins = CertificatePins::read(path, &error);
    QCOMPARE(error.isEmpty(), readable);
    // pinFor() gives an empty string for a server without a pin, which is also what each
    // unreadable file must give.
    QCOMPARE(pins.pinFor(host), pinned);
}

void TestCertificateTrust::pinFileIsPrivateAndReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kestrix.trust"));
    QString error;
    CertificatePins pins;
    pins.pin(QStringLiteral("a.example:443"), OtherFingerprint);
    QVERIFY2(pins.write(path, &error), qPrintable(error));
    // Reading and writing for the owner alone. Qt reports the owner's rights a second time as
    // those of the current user, hence four flags for two rights.
    QCOMPARE(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                           | QFileDevice::WriteUser);
    const QByteArray expected = "a.example:443 " + OtherFingerprint.toLatin1() + "\n";
    // Compares the end only, which leaves room for text ahead of the pins.
    QVERIFY(readAll(path).endsWith(expected));
    // A second pin: the file is replaced whole, not appended to.
    pins.pin(QStringLiteral("b.example:995"), OtherFingerprint);
    QVERIFY2(pins.write(path, &error), qPrintable(error));
    // The first pin must still be there, once, with the new one behind it.
    QVERIFY(readAll(path).endsWith(expected + "b.example:995 " + OtherFingerprint.toLatin1() + "\n"));
    QCOMPARE(CertificatePins::read(path, &error).pinFor(QStringLiteral("b.example:995")), OtherFingerprint);
    QVERIFY(error.isEmpty());
    // Hidden files are listed too, so a temporary file left behind by the replacing would show.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Kestrix.trust")});
}

void TestCertificateTrust::trustCommand_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("caFile");
    QTest::addColumn<bool>("pinnedBefore"); // another certificate is pinned for the server
    QTest::addColumn<QByteArray>("answer");
    // As the rows have it: 0 when the certificate is now pinned or needs no pin, 1 for a bad slot
    // name, 2 when the server gives no TLS, 3 when the user did not agree.
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("pinned");

    QTest::newRow("FTPS (AUTH TLS), yes") << "link2" << "vsftpd-tls" << "ftpes://" << false << false
                                          << QByteArray("y\n") << 0 << true;
    QTest::newRow("DAVS, yes") << "link5" << "nginx-dav" << "davs://" << false << false << QByteArray("yes\n") << 0
                               << true;
    QTest::newRow("POP3 with STLS, yes") << "mail3" << "dovecot" << "pop3es://" << false << false
                                         << QByteArray("y\n") << 0 << true;
    QTest::newRow("POP3S, no") << "mail1" << "dovecot" << "pop3s://" << false << false << QByteArray("n\n") << 3
                               << false;
    // The end of the input counts as a no, so a run without anyone to answer pins nothing.
    QTest::newRow("no answer") << "link1" << "nginx-dav" << "davs://" << false << false << QByteArray() << 3 << false;
    QTest::newRow("changed: named, replaced on yes") << "link1" << "nginx-dav" << "davs://" << false << true
                                                     << QByteArray("y\n") << 0 << true;
    // The answer is yes, but the certificate is already vouched for: success, and still no pin is
    // written.
    QTest::newRow("the CA file vouches: nothing to pin") << "link1" << "nginx-dav" << "davs://" << true << false
                                                         << QByteArray("y\n") << 0 << false;
    QTest::newRow("not a TLS server") << "link1" << "nginx-dav" << "dav://" << false << false << QByteArray("y\n") << 2
                                      << false;
    // The settings file does get a RemoteHost6 entry, so it is the slot name itself that is
    // refused.
    QTest::newRow("not a slot") << "link6" << "nginx-dav" << "davs://" << false << false << QByteArray("y\n") << 1
                                << false;
}

void TestCertificateTrust::trustCommand()
{
    QFETCH(QString, slot);
    QFETCH(QString, peer);
    QFETCH(QString, scheme);
    QFETCH(bool, caFile);
    QFETCH(bool, pinnedBefore);
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    QFETCH(bool, pinned);

    const PeerInfo info = PeerInfo::load(peer);
    QVERIFY2(info.isValid(), qPrintable(info.error));
    const bool plainPort = scheme == QLatin1String("ftpes://") || scheme == QLatin1String("pop3es://")
        || scheme == QLatin1String("dav://");
    const QString hostPort = info.hostPort(plainPort ? "port" : "tlsPort");
    const bool mailbox = slot.startsWith(QLatin1String("mail"));
    // The last character is the slot's number, which is enough while slots have one digit: "link2"
    // gives "2" and the key RemoteHost2.
    const QString n = slot.right(1);
    QTemporaryDir dir;
    {
        QFile ini(dir.filePath(QStringLiteral("Kestrix.INI")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        QByteArray text = "[Kestrix]\r\n";
        text += (mailbox ? "POPServer" : "RemoteHost") + n.toLatin1() + "=" + (scheme + hostPort).toLatin1() + ";\r\n";
        if (caFile)
            text += "CAFile" + n.toLatin1() + "=" + info.text("ca").toLatin1() + ";\r\n";
        ini.write(text);
    }
    const QString trustPath = dir.filePath(QStringLiteral("Kestrix.trust"));
    if (pinnedBefore) {
        CertificatePins other;
        other.pin(hostPort, OtherFingerprint);
        QString error;
        QVERIFY(other.write(trustPath, &error));
    }
    // Temporary files take the place of the terminal on both sides; they vanish when closed.
    std::FILE *answers = std::tmpfile();
    std::FILE *out = std::tmpfile();
    QVERIFY(answers && out);
    std::fwrite(answer.constData(), 1, size_t(answer.size()), answers);
    // Back to the start, so that the command reads the answer; C also asks for a repositioning
    // between writing to a stream and reading from it.
    std::rewind(answers);
    const int result = TrustCertificateCommand::run(slot, dir.path(), answers, out);
    std::rewind(out);
    QByteArray printed;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        printed.append(buffer, qsizetype(got));
    std::fclose(answers);
    std::fclose(out);

    // Written as a QVERIFY2 so that a wrong status shows what the command printed.
    QVERIFY2(result == status, printed.constData());
    const QByteArray fingerprint = info.text("fingerprint").toLatin1();
    // Holds for a no as well, and where the CA file vouches: the user gets to see the fingerprint
    // in each of these cases.
    if (status == 0 || status == 3)
        QVERIFY2(printed.contains(fingerprint), printed.constData());
    if (pinnedBefore)
        QVERIFY2(printed.contains("CHANGED") && printed.contains(OtherFingerprint.toLatin1()), printed.constData());
    const QByteArray trust = readAll(trustPath);
    // Looks for the whole line with its line end, and works in both directions: rows without
    // consent fail if a pin has been written.
    QCOMPARE(trust.contains(hostPort.toLatin1() + ' ' + fingerprint + '\n'), pinned);
    // The new pin has to take the old one's place, not stand beside it.
    if (pinned)
        QVERIFY(!trust.contains(OtherFingerprint.toLatin1()));
}

QTEST_GUILESS_MAIN(TestCertificateTrust)
#include "tst_certificatetrust.moc"
