#pragma once

#include "core/FeatureContext.h"
#include "core/MailHeader.h"
#include "core/Waits.h"
#include "MailIdleWatch.h"

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class EventLog;
class MailIdleWatch;
class MailMarks;
class PopClient;
class SoundPlayer;
class StatusDisplay;
class Timer;

// The check's requests and the visit's steps, by name; off unless asked
// for with QT_LOGGING_RULES="kestrix.mail.check.debug=true". Never in the
// event log.
Q_DECLARE_LOGGING_CATEGORY(lcMailCheck)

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

    // What the tracker's start resets: no check, no visit, the countdown
    // and the poll stopped.
    void start();
    // The exit's first step: no check starts by the countdown any more.
    void stopCountdown();
    // The exit: no timer of the check fires any more.
    void shutdown();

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

    // The idle connections of IMAP mailboxes come from factory; without
    // one, every mailbox is polled.
    void setIdleConnections(MailIdleWatch::ConnectionFactory factory);
    MailIdleWatch *idleWatch() { return m_idle.get(); }
    // Opens or closes the idle connections after the mailboxes or the line
    // changed; dropIdle closes them all (an abort, a lost line).
    void refreshIdle();
    void dropIdle();

    // Called when a mailbox's visit finds new mail: its slot, its count and
    // who wrote the newest (when known).
    using NewMailNotice = std::function<void(int slot, int count, const QList<MailHeader> &newest)>;
    void setNewMailNotice(NewMailNotice notice) { m_newMail = std::move(notice); }

    Timer &TimerMailCheck() { return *m_timerMailCheck; }
    Timer &TimerNextPOP() { return *m_timerNextPOP; }
    Timer &TimerPOPDisconnect() { return *m_timerPOPDisconnect; }

    void onPopError(int number, const QString &description);
    void onPopStateChanged(int state);
    void onPopProtocolStateChanged(int state);
    void onPopMessageCount();

private:
    // A check that is asked for waits until the component has let go of
    // an earlier connection; a newer request replaces it.
    enum class CheckRequest { None, AllMailboxes, OneMailbox };
    // Where the visit of the current mailbox stands.
    enum class VisitStep {
        None,             // no visit, or one left to its notices and time limit
        AwaitingIdle,     // waits until the component is free to connect
        Connecting,       // the connect is out: its notices carry the visit on
        AwaitingGreeting, // the greeting announced: waits until the component settles
        // The greeting of a connection being let go came in while the visit
        // waits to connect: it is answered first, then the wait goes on.
        GreetedWhileAwaitingIdle,
        LoggingOn,        // the log-on is out: the count and the poll follow
    };
    static const char *visitStepName(VisitStep step);

    // The one place a request changes; a waiting one registers its wait.
    void requestCheck(CheckRequest request, int slot);
    // The one place a visit changes step; a step that waits registers its
    // wait in the visit's one slot.
    void enterVisitStep(VisitStep step);
    bool idleToConnect() const;
    bool greetingSettled() const;
    void connectMailbox();
    void logOn();
    void onTimerMailCheck();
    void onTimerNextPOP();
    void startCheck();
    void startSingleCheck(int slot);
    void abandonOpenConnection();
    void CheckMailbox();
    void FinishMailbox();
    void NextMailbox();
    void endCheck();
    void showProtocolReply();
    bool anyActive() const;
    MailMarks &marks();
    // The idle connection of slot reported mail: a visit of that mailbox,
    // after the check under way if there is one.
    void onIdleMail(int slot);

    FeatureContext m_context;
    PopClient &m_pop;
    EventLog &m_log;
    StatusDisplay &m_display;
    SoundPlayer &m_sound;
    MailState m_state;
    std::unique_ptr<Timer> m_timerMailCheck;
    std::unique_ptr<Timer> m_timerNextPOP;
    std::unique_ptr<Timer> m_timerPOPDisconnect;
    CheckRequest m_request = CheckRequest::None;
    VisitStep m_visitStep = VisitStep::None;
    // Each wait of a log-on for its password from the keyring; a later
    // visit's makes an earlier one's moot.
    int m_passwordWait = 0;
    // A request waits apart from the visit: the check it asks for begins
    // a visit of its own once the component is free.
    WaitSlot m_requestWait;
    WaitSlot m_visitWait;
    NewMailNotice m_newMail;
    std::unique_ptr<MailMarks> m_marks;
    std::unique_ptr<MailIdleWatch> m_idle;
    int m_idleMailSlot = 0; // a visit the idle connection asked for during a check
    bool m_plainImapWarned[6] = {};
};
