#pragma once

#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

// What the trust step shows of a server's certificate, the same in the
// window's dialog and on the terminal: labelled lines.
namespace CertificateText {

// "SHA-256 fingerprint", "Subject", "Issuer", "Valid from", "Valid until",
// each with its value.
QList<QPair<QString, QString>> details(const QSslCertificate &certificate);

// Why the trusted CAs do not vouch for it, one reason each, no repeats.
QString reasons(const QList<QSslError> &complaints);

} // namespace CertificateText
