#pragma once

#include "core/FeatureContext.h"

#include <QString>
#include <QtGlobal>

#include <memory>

class EventLog;
class PopClient;
class SoundPlayer;
class StatusDisplay;
class Timer;

// What a mail check keeps between its events.
struct MailState
{
    qint16 gMail = 0;              // mailbox slot being checked; 0 = none
    bool gSingleMailCheck = false; // the check visits one mailbox alone
    bool MailVisitClosed = false;  // the visit under way has ended
    qint16 gMinToNextMailCheck = 0;
};

// The POP3 check cycle over the five mailboxes: one visit after the other
// in slot order, each a chain of component notices and window timers
// (connect, log on, read the count, quit), bounded by the visit's time
// limit. Also the mail countdown, the new-mail sound and the mailbox
// icons' tooltip and drop commands.
class MailCheck
{
public:
    MailCheck(const FeatureContext &context, PopClient &pop, EventLog &log, StatusDisplay &display,
              SoundPlayer &sound);
    ~MailCheck();

    MailState &state() { return m_state; }
    const MailState &state() const { return m_state; }

    // A check of all active mailboxes (slot 0), or of the one mailbox whose
    // icon was dropped on the e-mail button (1..5).
    void CheckMail(int slot = 0);
    // Re-arms the mail countdown from the interval box.
    void ActivateTimerMailCheck();
    // The time-limit action: ends the visit under way and moves on to the
    // next mailbox while a check runs.
    void EndMailVisit();
    // Ends the check under way, if any, without moving on.
    void abortCheck();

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

    Timer &TimerMailCheck() { return *m_timerMailCheck; }
    Timer &TimerNextPOP() { return *m_timerNextPOP; }
    Timer &TimerPOPDisconnect() { return *m_timerPOPDisconnect; }

    void onPopError(int number, const QString &description);
    void onPopStateChanged();
    void onPopProtocolStateChanged(int state);
    void onPopMessageCount();

private:
    void onTimerMailCheck();
    void onTimerNextPOP();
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

    FeatureContext m_context;
    PopClient &m_pop;
    EventLog &m_log;
    StatusDisplay &m_display;
    SoundPlayer &m_sound;
    MailState m_state;
    std::unique_ptr<Timer> m_timerMailCheck;
    std::unique_ptr<Timer> m_timerNextPOP;
    std::unique_ptr<Timer> m_timerPOPDisconnect;
    // Each started check and each mailbox visit gets a new number; a wait
    // left over from an earlier one ends without acting.
    quint64 m_check = 0;
    quint64 m_visit = 0;
};
