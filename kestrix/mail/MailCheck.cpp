#include "MailCheck.h"

#include "MailMarks.h"

#include "core/HostSchemes.h"
#include "core/LeadingNumber.h"
#include "core/MailSummary.h"
#include "core/PendingPasswords.h"
#include "core/PopClient.h"
#include "core/Scheduler.h"
#include "core/SoundPlayer.h"
#include "core/StepTimeout.h"
#include "core/Waits.h"
#include "feedback/EventLog.h"
#include "feedback/StatusDisplay.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

Q_LOGGING_CATEGORY(lcMailCheck, "kestrix.mail.check", QtWarningMsg)

namespace {

// The interval is kept as a count of minutes that fits 16 bits.
constexpr double LongestInterval = std::numeric_limits<qint16>::max();
constexpr int MinuteMs = 60000;
constexpr int PollMs = 500;

bool holdsDefaults(const MailboxProfile &box)
{
    const MailboxProfile defaults;
    return box.POPServer == defaults.POPServer && box.POPLogin == defaults.POPLogin && box.POPPassword.isEmpty()
        && box.POPNotifySound == defaults.POPNotifySound;
}

bool isEmpty(const MailboxProfile &box)
{
    return box.POPServer.isEmpty() && box.POPLogin.isEmpty() && box.POPPassword.isEmpty()
        && box.POPNotifySound.isEmpty();
}

} // namespace

MailCheck::MailCheck(const FeatureContext &context, PopClient &pop, EventLog &log, StatusDisplay &display,
                     SoundPlayer &sound)
    : m_context(context)
    , m_pop(pop)
    , m_log(log)
    , m_display(display)
    , m_sound(sound)
    , m_requestWait(context.waits)
    , m_visitWait(context.waits)
{
    m_timerMailCheck = m_context.makeTimer(QStringLiteral("TimerMailCheck"), [this] { onTimerMailCheck(); });
    m_timerNextPOP = m_context.makeTimer(QStringLiteral("TimerNextPOP"), [this] { onTimerNextPOP(); });
    m_timerPOPDisconnect = m_context.makeTimer(QStringLiteral("TimerPOPDisconnect"), [this] { EndMailVisit(); });
}

MailCheck::~MailCheck() = default;

void MailCheck::start()
{
    m_state.gSingleMailCheck = false;
    m_state.gMail = 0;
    m_state.MailVisitClosed = false;
    enterVisitStep(VisitStep::None);
    TimerMailCheck().stop();
    TimerNextPOP().stop();
}

void MailCheck::stopCountdown()
{
    TimerMailCheck().stop();
}

void MailCheck::shutdown()
{
    if (m_idle)
        m_idle->shutdown();
    TimerMailCheck().stop();
    TimerNextPOP().stop();
    TimerPOPDisconnect().stop();
}

void MailCheck::setIdleConnections(MailIdleWatch::ConnectionFactory factory)
{
    m_idle = std::make_unique<MailIdleWatch>(m_context, m_log, std::move(factory));
    m_idle->setMailArrived([this](int slot) { onIdleMail(slot); });
}

void MailCheck::refreshIdle()
{
    if (m_idle)
        m_idle->refresh();
}

void MailCheck::dropIdle()
{
    if (m_idle)
        m_idle->dropAll();
}

void MailCheck::onIdleMail(int slot)
{
    if (m_state.gMail != 0) {
        m_idleMailSlot = slot;
        return;
    }
    CheckMail(slot);
}

MailMarks &MailCheck::marks()
{
    if (!m_marks)
        m_marks = std::make_unique<MailMarks>(m_context.state.ConfigDirectory);
    return *m_marks;
}

const char *MailCheck::visitStepName(VisitStep step)
{
    switch (step) {
    case VisitStep::None: return "None";
    case VisitStep::AwaitingIdle: return "AwaitingIdle";
    case VisitStep::Connecting: return "Connecting";
    case VisitStep::AwaitingGreeting: return "AwaitingGreeting";
    case VisitStep::GreetedWhileAwaitingIdle: return "GreetedWhileAwaitingIdle";
    case VisitStep::LoggingOn: return "LoggingOn";
    }
    return "?";
}

bool MailCheck::anyActive() const
{
    for (int n = 1; n <= SlotCount; ++n) {
        if (m_context.mailboxes[n].POPActive)
            return true;
    }
    return false;
}

void MailCheck::abandonOpenConnection()
{
    if (m_pop.isIdle())
        return;
    m_pop.quit();
    m_context.model.setText(Control::StatusPanel3, QStringLiteral("POP check aborted (user)"));
}

void MailCheck::CheckMail(int slot)
{
    if (slot != 0) {
        // A dropped mailbox icon.
        if (!SlotTable<MailboxProfile>::isSlot(slot) || !m_context.mailboxes[slot].POPActive)
            return;
        abandonOpenConnection();
        requestCheck(CheckRequest::OneMailbox, slot);
        return;
    }
    if (m_context.settings.LOGMail)
        m_log.WriteLog(QStringLiteral("CheckMail"));
    abandonOpenConnection();
    requestCheck(CheckRequest::AllMailboxes, 0);
}

void MailCheck::requestCheck(CheckRequest request, int slot)
{
    static const char *const names[] = {"None", "AllMailboxes", "OneMailbox"};
    if (request != m_request)
        qCDebug(lcMailCheck, "request %s -> %s", names[int(m_request)], names[int(request)]);
    m_request = request;
    switch (request) {
    case CheckRequest::OneMailbox:
        m_requestWait.until([this] { return m_pop.isIdle() || m_state.MailVisitClosed; },
                            [this, slot] {
                                requestCheck(CheckRequest::None, 0);
                                startSingleCheck(slot);
                            });
        break;
    case CheckRequest::AllMailboxes:
        m_requestWait.until(
            [this] {
                return m_pop.protocolState() == ProtocolState::Base
                    || m_pop.connectionState() == ConnectionState::Disconnected;
            },
            [this] {
                requestCheck(CheckRequest::None, 0);
                startCheck();
            });
        break;
    case CheckRequest::None:
        break;
    }
}

// The component closes a connection it was told to quit in its own time:
// a visit that follows an ended one connects once it is idle. The visit's
// time limit is already running and bounds this wait.
bool MailCheck::idleToConnect() const
{
    return m_state.MailVisitClosed || m_pop.isIdle();
}

// The component has settled into the state it announced with the
// greeting (or the visit is over).
bool MailCheck::greetingSettled() const
{
    return !(m_pop.connectionState() == ConnectionState::Connected && m_pop.protocolState() == ProtocolState::Base
             && m_pop.isBusy() && !m_state.MailVisitClosed);
}

void MailCheck::enterVisitStep(VisitStep step)
{
    // A greeting still to be answered is not dropped by the wait to connect.
    if (step == VisitStep::AwaitingIdle && m_visitStep == VisitStep::AwaitingGreeting)
        step = VisitStep::GreetedWhileAwaitingIdle;
    if (step != m_visitStep)
        qCDebug(lcMailCheck, "mailbox %d: %s -> %s", int(m_state.gMail), visitStepName(m_visitStep),
                visitStepName(step));
    m_visitStep = step;
    switch (step) {
    case VisitStep::AwaitingIdle:
        m_visitWait.until([this] { return idleToConnect(); }, [this] { connectMailbox(); });
        break;
    case VisitStep::AwaitingGreeting:
        // The log-on goes out once the greeting has settled.
        m_visitWait.until([this] { return greetingSettled(); }, [this] { logOn(); });
        break;
    case VisitStep::GreetedWhileAwaitingIdle:
        m_visitWait.until([this] { return greetingSettled() || idleToConnect(); },
                          [this] {
                              if (greetingSettled()) {
                                  logOn();
                                  enterVisitStep(VisitStep::AwaitingIdle);
                                  return;
                              }
                              // Free to connect first: the greeting is
                              // answered once the new connection is under way.
                              connectMailbox();
                              if (m_visitStep == VisitStep::Connecting)
                                  enterVisitStep(VisitStep::AwaitingGreeting);
                          });
        break;
    case VisitStep::None:
    case VisitStep::Connecting:
    case VisitStep::LoggingOn:
        m_visitWait.cancel();
        break;
    }
}

void MailCheck::connectMailbox()
{
    const MailState &s = m_state;
    if (s.MailVisitClosed || !SlotTable<MailboxProfile>::isSlot(s.gMail)) {
        enterVisitStep(VisitStep::None);
        return;
    }
    enterVisitStep(VisitStep::Connecting);
    // A connect refused at once leaves the visit to its time limit, as any
    // error does, with its reason shown and logged as a notice's would be.
    // A greeting may echo the password: it is masked from the first reply.
    const MailboxProfile &box = m_context.mailboxes[s.gMail];
    if (HostSchemes::isImap(box.POPServer)) {
        m_pop.setLastMark(marks().mark(box.POPLogin, box.POPServer));
        if (box.POPServer.startsWith(QStringLiteral("imap://"), Qt::CaseInsensitive)
            && !m_plainImapWarned[s.gMail]) {
            m_plainImapWarned[s.gMail] = true;
            m_log.WriteLog(QStringLiteral("IMAP WARNING[") + box.POPServer
                           + QStringLiteral("]:the log-on goes unencrypted; imaps:// or imapes:// protect it"));
        }
    }
    // Who wrote is read only for a notification that shows it.
    m_pop.setWantSenders(m_context.settings.DesktopNotify, box.MessageCount);
    m_pop.setSecret(m_context.mailboxes[s.gMail].POPPassword);
    m_pop.setCaFile(m_context.mailboxes[s.gMail].POPCAFile);
    const CallResult connected = m_pop.connectToHost(m_context.mailboxes[s.gMail].POPServer);
    if (!connected)
        onPopError(connected.code, connected.description);
}

void MailCheck::logOn()
{
    const MailState &s = m_state;
    enterVisitStep(VisitStep::LoggingOn);
    // A visit that has ended has nobody to log on for.
    if (!s.MailVisitClosed && SlotTable<MailboxProfile>::isSlot(s.gMail)) {
        // A password still on its way from the keyring is waited for,
        // within the visit's own time limit.
        const QString slot = QStringLiteral("mailbox%1").arg(s.gMail);
        if (m_context.passwords && m_context.passwords->isPending(slot)) {
            const int wait = ++m_passwordWait;
            const int box = s.gMail;
            m_context.passwords->whenRead(slot, [this, wait, box] {
                if (wait != m_passwordWait || m_state.MailVisitClosed || m_state.gMail != box)
                    return;
                // The greeting was masked without it.
                m_pop.setSecret(m_context.mailboxes[box].POPPassword);
                logOn();
            });
            return;
        }
        const MailboxProfile &box = m_context.mailboxes[s.gMail];
        const CallResult result = m_pop.authenticate(box.POPLogin, box.POPPassword);
        if (!result)
            onPopError(result.code, result.description);
    }
    showProtocolReply();
}

// A check of all mailboxes, once the component has let go of any earlier
// connection.
void MailCheck::startCheck()
{
    MailState &s = m_state;
    s.MailVisitClosed = false;
    m_display.StartBusyAnimation();
    s.gSingleMailCheck = false;
    s.gMail = SlotCount;
    for (int n = 1; n <= SlotCount; ++n) {
        if (m_context.mailboxes[n].POPActive) {
            s.gMail = qint16(n);
            break;
        }
    }
    if (m_context.mailboxes[s.gMail].POPActive)
        CheckMailbox();
    else
        endCheck();
    // A started check always restarts the countdown.
    ActivateTimerMailCheck();
}

void MailCheck::startSingleCheck(int slot)
{
    MailState &s = m_state;
    s.gMail = qint16(slot);
    s.gSingleMailCheck = true;
    s.MailVisitClosed = false;
    m_display.StartBusyAnimation();
    if (m_context.settings.LOGMail)
        m_log.WriteLog(QStringLiteral("CheckMail (box #") + QString::number(slot) + QLatin1Char(')'));
    // The countdown is left as it is.
    CheckMailbox();
}

void MailCheck::CheckMailbox()
{
    MailState &s = m_state;
    if (m_context.ConnectionUp() && !s.MailVisitClosed && s.gMail != 0) {
        // The poll of an earlier visit has nothing to follow up any more.
        TimerNextPOP().stop();
        // The same time limit and clamp as an online step.
        const int seconds = stepTimeout(m_context.model, true);
        TimerPOPDisconnect().restart(seconds * 1000);
        enterVisitStep(VisitStep::AwaitingIdle);
        return;
    }
    if (!m_pop.isIdle())
        m_pop.quit();
    m_context.model.setText(Control::StatusPanel3, QStringLiteral("POP AutoSense"));
    endCheck();
}

void MailCheck::onPopProtocolStateChanged(int state)
{
    MainWindowModel &model = m_context.model;
    if (state != int(ProtocolState::Authorization)) {
        const QString name = protocolStateName(state);
        if (!name.isEmpty())
            model.setText(Control::StatusPanel2, name);
        showProtocolReply();
        return;
    }

    model.setText(Control::StatusPanel2, protocolStateName(state));
    enterVisitStep(m_visitStep == VisitStep::AwaitingIdle || m_visitStep == VisitStep::GreetedWhileAwaitingIdle
                       ? VisitStep::GreetedWhileAwaitingIdle
                       : VisitStep::AwaitingGreeting);
}

void MailCheck::showProtocolReply()
{
    MainWindowModel &model = m_context.model;
    model.setText(Control::StatusPanel3, m_pop.lastReply());
    if (m_context.settings.LOGMail) {
        m_log.WriteLog(QStringLiteral("POP ") + model.text(Control::StatusPanel2) + QStringLiteral(" | ")
                                 + model.text(Control::StatusPanel3));
    }
}

void MailCheck::onPopStateChanged(int state)
{
    const PopClient &pop = m_pop;
    MainWindowModel &model = m_context.model;
    model.setText(Control::StatusPanel1, connectionStateName(ConnectionState(state)));
    model.setText(Control::StatusPanel3, pop.lastReply());
    if (m_context.settings.LOGMail) {
        m_log.WriteLog(QStringLiteral("POP ") + model.text(Control::StatusPanel1) + QStringLiteral(" | ")
                                 + model.text(Control::StatusPanel3));
    }
}

void MailCheck::onPopMessageCount()
{
    MailState &s = m_state;
    MainWindowModel &model = m_context.model;
    model.setText(Control::StatusPanel3, m_pop.lastReply());
    const int n = m_pop.messageCount();
    // A count that arrives after an abort belongs to no mailbox.
    if (SlotTable<MailboxProfile>::isSlot(s.gMail)) {
        const int slot = s.gMail;
        const MailboxProfile &box = m_context.mailboxes[slot];
        // POP3: any change to a count above 0 is news, a fall included.
        // IMAP: unseen mail that arrived since the last visit.
        const std::optional<MailNews> news = m_pop.news();
        if (news)
            marks().setMark(box.POPLogin, box.POPServer, news->mark);
        if (news ? news->newMessages > 0 : n > 0 && n != box.MessageCount) {
            if (m_context.settings.LOGMail) {
                model.setText(mailBoxCount(slot), QString::number(n));
                m_log.WriteLog(MailSummaryText());
            }
            if (box.POPNotify && !box.POPNotifySound.isEmpty())
                m_sound.play(QDir(m_context.state.ConfigDirectory).absoluteFilePath(box.POPNotifySound));
            if (m_newMail)
                m_newMail(slot, n, m_pop.senders());
        }
        model.setText(mailBoxCount(slot), QString::number(n));
    }
    TimerNextPOP().restart(PollMs);
}

void MailCheck::onTimerNextPOP()
{
    PopClient &pop = m_pop;
    if (pop.isIdle()) {
        TimerNextPOP().stop();
        FinishMailbox();
        return;
    }
    if (pop.isBusy() || pop.protocolState() != ProtocolState::Transaction)
        return;
    pop.quit();
}

void MailCheck::onPopError(int number, const QString &description)
{
    const MailState &s = m_state;
    m_context.model.setText(Control::StatusPanel3, description);
    // The visit is left to its time limit.
    if (SlotTable<MailboxProfile>::isSlot(s.gMail) && m_context.settings.LOGMail) {
        m_log.WriteLog(QStringLiteral("POP ERROR[") + m_context.mailboxes[s.gMail].POPServer
                                 + QLatin1Char(']') + QString::number(number) + QLatin1Char(':') + description);
    }
}

void MailCheck::EndMailVisit()
{
    MailState &s = m_state;
    s.MailVisitClosed = true;
    m_pop.quit();
    TimerPOPDisconnect().stop();
    // The animation stays off for the mailboxes that follow in this check.
    m_display.StopBusyAnimation();
    m_display.UpdateStateIcon();
    if (s.gMail > 0)
        NextMailbox();
}

void MailCheck::FinishMailbox()
{
    if (m_state.gMail > 0)
        NextMailbox();
    else
        endCheck();
}

void MailCheck::NextMailbox()
{
    MailState &s = m_state;
    if (s.gMail > SlotCount - 1) {
        s.gMail = 0;
    } else {
        ++s.gMail;
        while (s.gMail <= SlotCount - 1 && !m_context.mailboxes[s.gMail].POPActive)
            ++s.gMail;
        if (!m_context.mailboxes[s.gMail].POPActive)
            s.gMail = 0;
    }
    if (s.gSingleMailCheck) {
        s.gMail = 0;
        s.gSingleMailCheck = false;
    }
    if (s.gMail == 0) {
        endCheck();
        return;
    }
    s.MailVisitClosed = false;
    CheckMailbox();
}

void MailCheck::endCheck()
{
    MailState &s = m_state;
    // No check is under way any more: a time limit still running from the
    // last visit must not take the check up again.
    s.gMail = 0;
    s.gSingleMailCheck = false;
    m_display.StopBusyAnimation();
    m_display.UpdateStateIcon();
    // Mail the server reported while the check ran gets its own visit.
    if (const int slot = std::exchange(m_idleMailSlot, 0); slot != 0)
        CheckMail(slot);
}

void MailCheck::ActivateTimerMailCheck()
{
    MailState &s = m_state;
    MainWindowModel &model = m_context.model;
    TimerMailCheck().stop();

    const double read = leadingNumber(model.text(Control::MailCheckInterval));
    double minutes = std::isnan(read) ? 0.0 : std::min(read, LongestInterval);
    // A positive interval below the shortest is raised to it: a timer of a
    // few milliseconds floods the log and never lets a visit finish.
    if (minutes > 0 && minutes < ShortestMailInterval)
        minutes = ShortestMailInterval;
    const QString interval = plainNumber(minutes);
    model.setText(Control::MailCheckInterval, interval);

    refreshIdle();
    const bool timed = anyActive() && minutes > 0;
    for (Control c : {Control::POPcheckline1, Control::POPcheckline2, Control::NextPOPcheck})
        model.setVisible(c, timed);
    if (!timed)
        return;

    const int ms = minutes < 1 ? int(std::lround(minutes * MinuteMs)) : MinuteMs;
    TimerMailCheck().restart(ms);
    s.gMinToNextMailCheck = qint16(std::nearbyint(minutes)); // halves to the even neighbour
    model.setText(Control::NextPOPcheck, interval);
}

void MailCheck::onTimerMailCheck()
{
    MailState &s = m_state;
    s.gMinToNextMailCheck = std::max<qint16>(qint16(s.gMinToNextMailCheck - 1), 0);
    m_context.model.setText(Control::NextPOPcheck, QString::number(s.gMinToNextMailCheck));
    if (s.gMinToNextMailCheck != 0)
        return;
    CheckMail();
    ActivateTimerMailCheck();
}

int MailCheck::TotalMessageCount() const
{
    return ::TotalMessageCount(m_context.mailboxes);
}

QString MailCheck::MailSummaryText() const
{
    return ::MailSummaryText(m_context.mailboxes, m_context.clock);
}

void MailCheck::abortCheck()
{
    m_idleMailSlot = 0;
    if (m_state.gMail <= 0)
        return;
    m_state.gMail = 0;
    EndMailVisit();
}

QString MailCheck::mailBoxTipText(int slot) const
{
    if (!SlotTable<MailboxProfile>::isSlot(slot))
        return {};
    const MailboxProfile &box = m_context.mailboxes[slot];
    if (holdsDefaults(box) || isEmpty(box))
        return QStringLiteral(" - ");
    return box.POPServer + QStringLiteral(" [") + box.POPLogin + QLatin1Char(']');
}

void MailCheck::onPointerOverMailBox(int slot, int x, int y)
{
    if (SlotTable<MailboxProfile>::isSlot(slot))
        m_display.ShowTooltip(mailBoxTipText(slot), x, y);
}

void MailCheck::dropMailBox(int source, int target)
{
    if (source == target || !SlotTable<MailboxProfile>::isSlot(source) || !SlotTable<MailboxProfile>::isSlot(target))
        return;
    MainWindowModel &model = m_context.model;
    model.setPicture(mailBox(target), model.control(mailBox(source)).picture);
    // The count box keeps its text; only its visibility follows. The
    // record, count included, is copied last, as any change to the count
    // box reads its number back into the record.
    model.setVisible(mailBoxCount(target), model.isVisible(mailBoxCount(source)));
    m_context.mailboxes[target] = m_context.mailboxes[source];
}
