/*
 * Judges an answer from plain values and puts each failure into words. The functions keep no state
 * and do no network work, so the caller decides which tests run and in what order. The expiry test
 * leans on daysLeft() for the number it shows.
 */
#include "HttpVerdict.h"

#include <QByteArrayList>

namespace {

struct Range
{
    int low;
    int high;
};

// Blanks around the number are fine, but "2xx", an empty text or a negative number gives nothing.
std::optional<int> statusNumber(const QByteArray &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok && value >= 0 ? std::optional<int>(value) : std::nullopt;
}

} // namespace

bool HttpVerdict::statusAllowed(const QByteArray &statuses, int status)
{
    bool anyRead = false;
    for (const QByteArray &part : statuses.split(',')) {
        const qsizetype dash = part.indexOf('-');
        const auto low = statusNumber(dash < 0 ? part : part.left(dash));
        // A part without a dash is a range of one: "404" runs from 404 to 404.
        const auto high = dash < 0 ? low : statusNumber(part.mid(dash + 1));
        // An unreadable part is skipped, so "abc,204" allows 204 alone.
        if (!low || !high)
            continue;
        anyRead = true;
        if (status >= *low && status <= *high)
            return true;
    }
    return !anyRead && status >= 200 && status <= 399;
}

QByteArray HttpVerdict::statusFailure(const QByteArray &statuses, int status)
{
    return statusAllowed(statuses, status) ? QByteArray() : "status " + QByteArray::number(status);
}

QByteArray HttpVerdict::keywordFailure(const QByteArray &keyword, bool absent, const QByteArray &body)
{
    if (keyword.isEmpty())
        return {};
    const bool found = body.contains(keyword);
    if (found == !absent)
        return {};
    return absent ? "'" + keyword + "' in the body" : "no '" + keyword + "' in the body";
}

qint64 HttpVerdict::daysLeft(qint64 secondsLeft)
{
    constexpr qint64 day = 86400;
    // Integer division rounds towards zero, so the negative side is rounded away from it by hand:
    // 90000 seconds give 1, and -1 gives -1.
    return secondsLeft >= 0 ? secondsLeft / day : -((-secondsLeft + day - 1) / day);
}

QByteArray HttpVerdict::expiryFailure(qint64 secondsLeft, qint32 minimumDays)
{
    if (secondsLeft <= 0)
        return "certificate expired";
    // Exactly the minimum still fails: with 14 days, 1209600 seconds are reported and 1209601
    // pass. The 64-bit product cannot overflow.
    if (secondsLeft > qint64(minimumDays) * 86400)
        return {};
    const qint64 days = daysLeft(secondsLeft);
    return "certificate expires in " + QByteArray::number(days) + (days == 1 ? " day" : " days");
}

QByteArray HttpVerdict::certificateFailure(CertificateProblem problem)
{
    switch (problem) {
    case CertificateProblem::OtherName:
        return "certificate for another name";
    case CertificateProblem::Expired:
        return "certificate expired";
    case CertificateProblem::NotYetValid:
        return "certificate not yet valid";
    case CertificateProblem::Untrusted:
        return "certificate not trusted";
    case CertificateProblem::Invalid:
        break;
    }
    return "certificate not valid";
}
