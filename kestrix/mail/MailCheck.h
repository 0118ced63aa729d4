#pragma once

#include <QString>
#include <QtGlobal>

class Tracker;

// The POP3 check cycle over the five mailboxes: one visit after the other
// in slot order, each a chain of component notices and window timers
// (connect, log on, read the count, quit), bounded by the visit's time
// limit. Also the mail countdown, the new-mail sound and the mailbox
// icons' tooltip and drop commands.
class MailCheck
{
public:
    explicit MailCheck(Tracker &tracker);

    // A check of all active mailboxes (slot 0), or of the one mailbox whose
    // icon was dropped on the e-mail button (1..5).
    void CheckMail(int slot = 0);
    // Re-arms the mail countdown from the interval box.
    void ActivateTimerMailCheck();
    // The time-limit action: ends the visit under way and moves on to the
    // next mailbox while a check runs. Abort sets gMail to 0 first.
    void EndMailVisit();

    // Messages waiting over the active mailboxes.
    int TotalMessageCount() const;
    // "NO Mail at <time>" or "Mail " and one item per slot.
    QString MailSummaryText() const;

    // The text of the mailbox icon's tooltip for slot.
    QString mailBoxTipText(int slot) const;
    // The pointer over the mailbox icon of slot, at x, y in window
    // coordinates.
    void onPointerOverMailBox(int slot, int x, int y);
    // The mailbox icon of slot source dropped on that of slot target: the
    // whole mailbox is copied over.
    void dropMailBox(int source, int target);

    void onTimerMailCheck();
    void onTimerNextPOP();
    void onTimerPOPDisconnect() { EndMailVisit(); }

    void onPopError(int number, const QString &description);
    void onPopStateChanged();
    void onPopProtocolStateChanged(int state);
    void onPopMessageCount();

private:
    void startCheck();
    void startSingleCheck(int slot);
    void abandonOpenConnection();
    void CheckMailbox();
    void connectWhenIdle(quint64 visit);
    void FinishMailbox();
    void NextMailbox();
    void endCheck();
    void showProtocolReply();
    bool anyActive() const;

    Tracker &m_tracker;
    // Each started check and each mailbox visit gets a new number; a wait
    // left over from an earlier one ends without acting.
    quint64 m_check = 0;
    quint64 m_visit = 0;
};
