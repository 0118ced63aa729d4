#pragma once

#include <QList>
#include <QSslConfiguration>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

// What the TLS connections of a component trust: the system's CA store
// (or instead the file SSL_CERT_FILE names, as OpenSSL's own tools read it),
// the CA file of the link or mailbox being served, certificates added here
// (a test server's own), and a certificate the user has trusted once for
// one server, pinned in the trust file. Peers are always verified, by name;
// a pin stands in for that check only for the server it was made for.
class TlsPolicy
{
public:
    void addCaCertificates(const QList<QSslCertificate> &certificates) { m_extraCas += certificates; }

    // A PEM file of CA certificates trusted beside the store, for the
    // connections to come; empty for none.
    void setCaFile(const QString &path) { m_caFile = path; }
    // The trust file of pinned certificates; empty for none.
    void setPinFile(const QString &path) { m_pinFile = path; }
    QString pinFile() const { return m_pinFile; }

    // Why the CA file cannot be used, empty when it can (or none is set).
    QString caFileProblem() const;

    // The configuration for a new client socket. TLS session tickets stay
    // enabled so that an FTP data connection can resume the control
    // connection's session, which servers such as vsftpd demand.
    QSslConfiguration clientConfiguration(QSsl::SslProtocol protocol = QSsl::SecureProtocols) const;

    // The verdict on a certificate that the trusted CAs do not vouch for:
    // empty to accept it (it is the one pinned for hostPort), otherwise the
    // reason to refuse it with, naming its fingerprint. A refusal is kept
    // as lastRefused() for the trust step.
    QString judge(const QString &hostPort, const QList<QSslError> &errors, const QSslCertificate &peer);

    struct Refused
    {
        QString hostPort;
        QSslCertificate certificate;
        bool changed = false; // another certificate is pinned for the server
    };
    Refused lastRefused() const { return m_lastRefused; }

    // "TLS: <reason>; <reason>" for the error notice.
    static QString describe(const QList<QSslError> &errors);

private:
    QList<QSslCertificate> m_extraCas;
    QString m_caFile;
    QString m_pinFile;
    Refused m_lastRefused;
};
