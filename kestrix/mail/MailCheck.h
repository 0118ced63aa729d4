#pragma once

#include <QString>

class Tracker;

// The POP3 check cycle over the five mailboxes.
class MailCheck
{
public:
    explicit MailCheck(Tracker &tracker);

    // A check of all active mailboxes (slot 0) or of one mailbox (1..5).
    void CheckMail(int slot = 0);
    // Re-arms the mail countdown.
    void ActivateTimerMailCheck();
    // Ends the mailbox visit under way (the check's time-limit action).
    void EndMailVisit();

    // Messages waiting over all mailboxes.
    int TotalMessageCount() const;
    // "NO Mail at <time>" or the per-mailbox counts.
    QString MailSummaryText() const;

    void onTimerMailCheck();
    void onTimerNextPOP();
    void onTimerPOPDisconnect();

    void onPopError(int number, const QString &description);
    void onPopStateChanged();
    void onPopProtocolStateChanged(int state);
    void onPopMessageCount();

private:
    Tracker &m_tracker;
};
