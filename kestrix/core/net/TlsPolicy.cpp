#include "TlsPolicy.h"

#include "CertificatePins.h"

#include <QFileInfo>
#include <QStringList>

namespace {

QList<QSslCertificate> certificatesIn(const QString &path)
{
    return QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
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
    QList<QSslCertificate> extra = m_extraCas;
    const QString envFile = qEnvironmentVariable("SSL_CERT_FILE");
    if (!envFile.isEmpty())
        extra += certificatesIn(envFile);
    if (!m_caFile.isEmpty())
        extra += certificatesIn(m_caFile);
    if (!extra.isEmpty())
        config.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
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
