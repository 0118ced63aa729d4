/*
 * Turns a certificate and the TLS complaints about it into text for people to read. details()
 * builds the labelled values, with nameOf() giving subject and issuer the same form, and reasons()
 * joins the complaints into one line.
 */
#include "CertificateText.h"

#include "CertificatePins.h"

#include <QStringList>

namespace {

QString nameOf(const QSslCertificate &certificate, bool issuer)
{
    const QString text = issuer ? certificate.issuerDisplayName() : certificate.subjectDisplayName();
    const QStringList organisation =
        issuer ? certificate.issuerInfo(QSslCertificate::Organization) : certificate.subjectInfo(QSslCertificate::Organization);
    // The organisation is added only where it says more than the name: "a.example" of "Org"
    // becomes "a.example (Org)".
    if (organisation.isEmpty() || organisation.first() == text)
        return text;
    return text + QStringLiteral(" (") + organisation.first() + QLatin1Char(')');
}

} // namespace

QList<QPair<QString, QString>> CertificateText::details(const QSslCertificate &certificate)
{
    const auto when = [](const QDateTime &time) { return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")); };
    return {
        {QStringLiteral("SHA-256 fingerprint"), CertificatePins::fingerprint(certificate)},
        {QStringLiteral("Subject"), nameOf(certificate, false)},
        {QStringLiteral("Issuer"), nameOf(certificate, true)},
        {QStringLiteral("Valid from"), when(certificate.effectiveDate())},
        {QStringLiteral("Valid until"), when(certificate.expiryDate())},
    };
}

QString CertificateText::reasons(const QList<QSslError> &complaints)
{
    QStringList reasons;
    for (const QSslError &error : complaints)
        reasons.append(error.errorString());
    // Several certificates of one chain can draw the same text; the first of each is kept, in
    // order.
    reasons.removeDuplicates();
    return reasons.join(QStringLiteral("; "));
}
