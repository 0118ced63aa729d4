// The trust dialog shows what the user must check before trusting a
// server's own certificate, and accepting takes a deliberate click.

#include "app/TrustCertificateDialog.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TestTrustCertificateDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void shows_data();
    void shows();
    void enterDoesNotTrust();

private:
    // Holds the generated key and certificate, and removes them when the test object goes.
    QTemporaryDir m_dir;
    QSslCertificate m_certificate;
    QString m_fingerprint; // as openssl writes it
};

// QtTest runs this once before the other tests, and runs none of them if it fails. It makes a
// fresh self-signed certificate with the openssl command, which must therefore be on the search
// path.
void TestTrustCertificateDialog::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), m_dir.filePath(QStringLiteral("key.pem")),
                   QStringLiteral("-out"), cert, QStringLiteral("-days"), QStringLiteral("3"), QStringLiteral("-subj"),
                   QStringLiteral("/O=Home NAS/CN=nas.home.example")});
    // Also false when openssl could not be started, so a machine without it fails here.
    QVERIFY(openssl.waitForFinished(30000));
    QCOMPARE(openssl.exitCode(), 0);
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-noout"),
                                              QStringLiteral("-fingerprint"), QStringLiteral("-sha256"),
                                              QStringLiteral("-in"), cert});
    QVERIFY(openssl.waitForFinished(30000));
    // The output has the form "name=AA:BB:..."; the part after the first "=" is kept. Taking it
    // from openssl gives shows() a value that the dialog's own code had no part in.
    m_fingerprint = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed().section(QLatin1Char('='), 1);
    QVERIFY(!m_fingerprint.isEmpty());
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(cert);
    QCOMPARE(certificates.size(), 1);
    m_certificate = certificates.first();
}

void TestTrustCertificateDialog::shows_data()
{
    QTest::addColumn<QString>("pinnedBefore");
    QTest::newRow("new server") << QString();
    // Need not be a real fingerprint, as the dialog only has to repeat the text.
    QTest::newRow("changed certificate") << QStringLiteral("00:11:22");
}

void TestTrustCertificateDialog::shows()
{
    QFETCH(QString, pinnedBefore);
    const QList<QSslError> complaints{QSslError(QSslError::SelfSignedCertificate, m_certificate)};
    TrustCertificateDialog dialog(QStringLiteral("nas.home.example:443"), m_certificate, complaints, pinnedBefore);
    QVERIFY(dialog.windowTitle().contains(QLatin1String("nas.home.example:443")));
    auto *fingerprint = dialog.findChild<QLabel *>(QStringLiteral("Fingerprint"));
    QVERIFY(fingerprint);
    QCOMPARE(fingerprint->text(), m_fingerprint);
    QStringList texts;
    // The texts of all labels are joined, so the checks don't depend on which label holds which
    // detail.
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        texts << label->text();
    const QString all = texts.join(QLatin1Char('\n'));
    QVERIFY2(all.contains(QLatin1String("nas.home.example")), qPrintable(all));
    QVERIFY2(all.contains(QLatin1String("Home NAS")), qPrintable(all));
    // The expiry date is expected in UTC; local time could show the neighbouring day.
    QVERIFY2(all.contains(m_certificate.expiryDate().toUTC().toString(QStringLiteral("yyyy-MM-dd"))), qPrintable(all));
    QVERIFY2(all.contains(QSslError(QSslError::SelfSignedCertificate).errorString()), qPrintable(all));
    auto *changed = dialog.findChild<QLabel *>(QStringLiteral("Changed"));
    // The label exists only when another certificate was pinned before, so a new server gets no
    // warning of a change.
    QCOMPARE(changed != nullptr, !pinnedBefore.isEmpty());
    if (changed)
        QVERIFY(changed->text().contains(pinnedBefore));
    auto *trust = dialog.findChild<QPushButton *>(QStringLiteral("TrustButton"));
    QVERIFY(trust);
    // show() returns at once, where exec() would block before the click.
    dialog.show();
    trust->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestTrustCertificateDialog::enterDoesNotTrust()
{
    TrustCertificateDialog dialog(QStringLiteral("h:990"), m_certificate, {}, QString());
    dialog.show();
    // Waits until the window is on screen, so that the key press goes to a dialog that is really
    // shown.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Return);
    // Rejected is also the result of a dialog not yet decided, so this holds whether Return closes
    // it or does nothing.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

// Widgets need a QApplication, which this macro creates when QtWidgets is in use.
QTEST_MAIN(TestTrustCertificateDialog)
#include "tst_trustcertificatedialog.moc"
