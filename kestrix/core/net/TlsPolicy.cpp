#include "TlsPolicy.h"

#include <QStringList>

QSslConfiguration TlsPolicy::clientConfiguration(QSsl::SslProtocol protocol) const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!m_extraCas.isEmpty())
        config.setCaCertificates(QSslConfiguration::systemCaCertificates() + m_extraCas);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(protocol);
    config.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    return config;
}

QString TlsPolicy::describe(const QList<QSslError> &errors)
{
    QStringList reasons;
    for (const QSslError &error : errors)
        reasons.append(error.errorString());
    reasons.removeDuplicates();
    return QStringLiteral("TLS: ") + reasons.join(QStringLiteral("; "));
}
