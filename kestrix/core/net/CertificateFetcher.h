#pragma once

#include "TlsPolicy.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>

#include <memory>

// Fetches the certificate a link's or a mailbox's TLS server shows, for the
// one-time trust step (the window's dialog, kestrix --trust-host): it
// connects as the component would (implicit TLS, or the protocol's own
// upgrade: FTP's AUTH TLS, POP3's STLS), takes the certificate and closes
// before any log-on. Nothing is sent but the upgrade command.
class CertificateFetcher : public QObject
{
    Q_OBJECT
public:
    enum class Service { Publishing, Mailbox };

    explicit CertificateFetcher(QObject *parent = nullptr);
    ~CertificateFetcher() override;

    // Starts for a host field as the settings hold it, judged with policy
    // (its CA file and the system's store). False, with error(), when the
    // field names no TLS server.
    bool fetch(Service service, const QString &hostField, const TlsPolicy &policy);

    // After finished(): an error text, or the certificate and what the
    // trusted CAs say of it (no complaints: it is trusted already).
    QString error() const { return m_error; }
    QString hostPort() const { return m_hostPort; }
    QSslCertificate certificate() const { return m_certificate; }
    QList<QSslError> complaints() const { return m_complaints; }

    static constexpr int TimeLimitMs = 15000;

signals:
    void finished();

private:
    enum class Upgrade { None, Ftp, Pop };

    void onReadyRead();
    void onEncrypted();
    void onSslErrors(const QList<QSslError> &errors);
    void onSocketError();
    void finish(const QString &error = QString());

    std::unique_ptr<QSslSocket> m_socket;
    QTimer m_limit;
    Upgrade m_upgrade = Upgrade::None;
    bool m_upgradeSent = false;
    bool m_done = false;
    QByteArray m_received;
    QString m_error;
    QString m_hostPort;
    QSslCertificate m_certificate;
    QList<QSslError> m_complaints;
};
