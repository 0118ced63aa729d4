#pragma once

#include <QList>
#include <QSslConfiguration>
#include <QSslCertificate>
#include <QSslError>

// What the TLS connections of a component trust: the system's CA store,
// plus any certificates added here (a private CA, or a test server's own
// certificate). Peers are always verified, by name.
class TlsPolicy
{
public:
    void addCaCertificates(const QList<QSslCertificate> &certificates) { m_extraCas += certificates; }

    // The configuration for a new client socket. TLS session tickets stay
    // enabled so that an FTP data connection can resume the control
    // connection's session, which servers such as vsftpd demand.
    QSslConfiguration clientConfiguration(QSsl::SslProtocol protocol = QSsl::SecureProtocols) const;

    // "TLS: <reason>; <reason>" for the error notice.
    static QString describe(const QList<QSslError> &errors);

private:
    QList<QSslCertificate> m_extraCas;
};
