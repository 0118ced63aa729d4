#include "MailCheck.h"

#include "core/Tracker.h"

// The mail check is not built yet; the counts follow the count fields.

MailCheck::MailCheck(Tracker &tracker)
    : m_tracker(tracker)
{
}

void MailCheck::CheckMail(int) {}
void MailCheck::ActivateTimerMailCheck() {}
void MailCheck::EndMailVisit() {}

int MailCheck::TotalMessageCount() const
{
    int total = 0;
    for (int n = 1; n <= SlotCount; ++n)
        total += m_tracker.mailboxes[n].MessageCount;
    return total;
}

QString MailCheck::MailSummaryText() const
{
    return {};
}

void MailCheck::onTimerMailCheck() {}
void MailCheck::onTimerNextPOP() {}
void MailCheck::onTimerPOPDisconnect() {}
void MailCheck::onPopError(int, const QString &) {}
void MailCheck::onPopStateChanged() {}
void MailCheck::onPopProtocolStateChanged(int) {}
void MailCheck::onPopMessageCount() {}
