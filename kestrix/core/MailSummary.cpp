#include "MailSummary.h"

#include "Clock.h"
#include "LocaleFormats.h"

#include <algorithm>
#include <limits>

int TotalMessageCount(const SlotTable<MailboxProfile> &mailboxes)
{
    // Five full mailboxes overflow an int: the total stops at its largest.
    qint64 total = 0;
    for (int n = 1; n <= SlotCount; ++n) {
        if (mailboxes[n].POPActive)
            total += mailboxes[n].MessageCount;
    }
    return int(std::min<qint64>(total, std::numeric_limits<int>::max()));
}

QString MailSummaryText(const SlotTable<MailboxProfile> &mailboxes, const Clock &clock)
{
    if (TotalMessageCount(mailboxes) == 0) {
        const QLocale locale = clock.locale();
        return QStringLiteral("NO Mail at ") + locale.toString(clock.now().time(), longTimeFormat(locale));
    }
    QString text = QStringLiteral("Mail");
    for (int n = 1; n <= SlotCount; ++n) {
        const MailboxProfile &box = mailboxes[n];
        text += QLatin1Char(' ') + (box.POPActive ? QString::number(box.MessageCount) : QStringLiteral("`"));
    }
    return text;
}

QString mailIntervalHint()
{
    return QStringLiteral("Timed mail checks run at the interval beside the e-mail button, in minutes: "
                          "at least %1 (6 seconds); 0 checks on command only.")
        .arg(ShortestMailInterval);
}
