#include "TlsPolicy.h"

#include "CertificatePins.h"

#include <QFileInfo>
#include <QStringList>

namespace {

QList<QSslCertificate> certificatesIn(const QString &path)
{
    return QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
}

// A configuration given CAs of its own no longer looks the system's up as
// needed: they are read in whole, which takes half a second for a few
// hundred, so once a process.
const QList<QSslCertificate> &systemStore()
{
    static const QList<QSslCertificate> store = QSslConfiguration::systemCaCertificates();
    return store;
}

// The bundles the system's store is kept in (Debian, Fedora, the BSDs).
bool isSystemBundle(const QString &path)
{
    const QString file = QFileInfo(path).canonicalFilePath();
    for (const char *bundle : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/cert.pem"}) {
        if (!file.isEmpty() && file == QFileInfo(QString::fromLatin1(bundle)).canonicalFilePath())
            return true;
    }
    return false;
}

} // namespace

QString TlsPolicy::caFileProblem() const
{
    if (m_caFile.isEmpty())
        return {};
    const QFileInfo info(m_caFile);
    if (!info.isFile() || !info.isReadable())
        return QStringLiteral("TLS: cannot read the CA file %1").arg(m_caFile);
    if (certificatesIn(m_caFile).isEmpty())
        return QStringLiteral("TLS: no PEM certificate in the CA file %1").arg(m_caFile);
    return {};
}

QSslConfiguration TlsPolicy::clientConfiguration(QSsl::SslProtocol protocol) const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // SSL_CERT_FILE names the CA file trusted instead of the system's, as
    // OpenSSL's tools read it; naming the system's own bundle changes nothing.
    const QString envFile = qEnvironmentVariable("SSL_CERT_FILE");
    const bool envStore = !envFile.isEmpty() && !isSystemBundle(envFile);
    if (envStore || !m_caFile.isEmpty() || !m_extraCas.isEmpty()) {
        QList<QSslCertificate> trusted = envStore ? certificatesIn(envFile) : systemStore();
        trusted += m_extraCas;
        if (!m_caFile.isEmpty())
            trusted += certificatesIn(m_caFile);
        config.setCaCertificates(trusted);
    }
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(protocol);
    config.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    return config;
}

QString TlsPolicy::judge(const QString &hostPort, const QList<QSslError> &errors, const QSslCertificate &peer)
{
    const QString fingerprint = CertificatePins::fingerprint(peer);
    QString pinned;
    if (!m_pinFile.isEmpty()) {
        QString problem;
        const CertificatePins pins = CertificatePins::read(m_pinFile, &problem);
        if (!problem.isEmpty())
            return describe(errors) + QStringLiteral("; the trust file is unreadable (%1)").arg(problem);
        pinned = pins.pinFor(hostPort);
    }
    if (!peer.isNull() && !pinned.isEmpty() && pinned == fingerprint)
        return {};
    m_lastRefused = {hostPort, peer, !pinned.isEmpty()};
    if (!pinned.isEmpty()) {
        return QStringLiteral("TLS: the certificate of %1 has changed: SHA-256 %2, trusted was %3")
            .arg(hostPort, fingerprint, pinned);
    }
    return describe(errors) + QStringLiteral("; certificate of %1 not trusted, SHA-256 %2").arg(hostPort, fingerprint);
}

QString TlsPolicy::describe(const QList<QSslError> &errors)
{
    QStringList reasons;
    for (const QSslError &error : errors)
        reasons.append(error.errorString());
    reasons.removeDuplicates();
    return QStringLiteral("TLS: ") + reasons.join(QStringLiteral("; "));
}
