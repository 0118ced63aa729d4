#pragma once

#include <QDialog>
#include <QList>
#include <QSslCertificate>
#include <QSslError>

// The window's one-time trust step for a TLS server's own certificate: it
// shows the certificate's SHA-256 fingerprint, subject, issuer and expiry,
// why the trusted CAs do not vouch for it, and, when another certificate
// was trusted for the server before, that it has changed. Accepting it is
// the user's word that the fingerprint is the server's; the caller pins it.
class TrustCertificateDialog : public QDialog
{
    Q_OBJECT
public:
    TrustCertificateDialog(const QString &hostPort, const QSslCertificate &certificate,
                           const QList<QSslError> &complaints, const QString &pinnedBefore, QWidget *parent = nullptr);

    // For the setup dialog's "Trust Certificate..." buttons: fetches the
    // certificate of hostField's TLS server (judged with caFile and the
    // system's store), asks, and pins it in trustFile. Says what came of it
    // in a message box when there is nothing to ask.
    static void offer(QWidget *parent, bool mailbox, const QString &hostField, const QString &caFile,
                      const QString &trustFile);
};
