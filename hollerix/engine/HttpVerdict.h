#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

// What an HTTP(S) check says of an answer, in the words the results show
// ("status 503", "no 'OK' in the body", "certificate expires in 3 days").
// Empty words: the answer passes that test.
namespace HttpVerdict {

// Whether status is in the allowed set: numbers and ranges separated by
// commas ("200-399", "200,301-302", blanks allowed). A set that names
// nothing readable allows the default, 200 to 399.
bool statusAllowed(const QByteArray &statuses, int status);
QByteArray statusFailure(const QByteArray &statuses, int status);

// The body (its first MiB) must contain the keyword, or with absent set
// must not; no keyword passes.
QByteArray keywordFailure(const QByteArray &keyword, bool absent, const QByteArray &body);

// A certificate that verifies must still expire more than minimumDays days
// after now; secondsLeft is the time until the first of the chain expires.
QByteArray expiryFailure(qint64 secondsLeft, qint32 minimumDays);

// Whole days left, rounded down (negative once expired).
qint64 daysLeft(qint64 secondsLeft);

// Why a certificate did not verify, from the first of the TLS layer's
// errors (QSslError::SslError).
enum class CertificateProblem {
    OtherName,
    Expired,
    NotYetValid,
    Untrusted,
    Invalid,
};
QByteArray certificateFailure(CertificateProblem problem);

// The most of a body that is read, and looked at for the keyword.
constexpr qint64 maxBodyBytes = 1024 * 1024;
// Redirects followed before the check fails.
constexpr int maxRedirects = 5;

} // namespace HttpVerdict
