#include "MailCheck.h"

#include "core/Clock.h"
#include "core/LeadingNumber.h"
#include "core/LocaleFormats.h"
#include "core/Scheduler.h"
#include "core/SoundPlayer.h"
#include "core/Tracker.h"
#include "feedback/EventLog.h"
#include "feedback/StatusDisplay.h"
#include "publish/PublishRun.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The interval is kept as a count of minutes that fits 16 bits.
constexpr double LongestInterval = std::numeric_limits<qint16>::max();
constexpr int MinuteMs = 60000;
constexpr int PollMs = 500;

// A number as a general number: no exponent, no trailing zeros, "0.5"
// rather than ".5", and always with a dot, as the interval box is read.
QString generalNumber(double value)
{
    if (value == 0)
        return QStringLiteral("0"); // never "-0"
    QString text = QString::number(value, 'f', 15);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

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

MailCheck::MailCheck(Tracker &tracker)
    : m_tracker(tracker)
{
}

bool MailCheck::anyActive() const
{
    for (int n = 1; n <= SlotCount; ++n) {
        if (m_tracker.mailboxes[n].POPActive)
            return true;
    }
    return false;
}

void MailCheck::abandonOpenConnection()
{
    if (m_tracker.POP().isIdle())
        return;
    m_tracker.POP().quit();
    m_tracker.model.setText(Control::StatusPanel3, QStringLiteral("POP check aborted (user)"));
}

void MailCheck::CheckMail(int slot)
{
    if (slot != 0) {
        // A dropped mailbox icon.
        if (!SlotTable<MailboxProfile>::isSlot(slot) || !m_tracker.mailboxes[slot].POPActive)
            return;
        abandonOpenConnection();
        const quint64 check = ++m_check;
        m_tracker.waits().until(
            [this, check] {
                return check != m_check || m_tracker.POP().isIdle() || m_tracker.state.MailVisitClosed;
            },
            [this, check, slot] {
                if (check == m_check)
                    startSingleCheck(slot);
            });
        return;
    }

    if (m_tracker.settings.LOGMail)
        m_tracker.log().WriteLog(QStringLiteral("CheckMail"));
    abandonOpenConnection();
    const quint64 check = ++m_check;
    m_tracker.waits().until(
        [this, check] {
            const PopClient &pop = m_tracker.POP();
            return check != m_check || pop.protocolState() == ProtocolState::Base
                || pop.connectionState() == ConnectionState::Disconnected;
        },
        [this, check] {
            if (check == m_check)
                startCheck();
        });
}

// CheckMail (all) once the component has let go of any earlier connection.
void MailCheck::startCheck()
{
    TrackerState &s = m_tracker.state;
    s.MailVisitClosed = false;
    m_tracker.statusDisplay().StartBusyAnimation();
    s.gSingleMailCheck = false;
    s.gMail = SlotCount;
    for (int n = 1; n <= SlotCount; ++n) {
        if (m_tracker.mailboxes[n].POPActive) {
            s.gMail = qint16(n);
            break;
        }
    }
    if (m_tracker.mailboxes[s.gMail].POPActive)
        CheckMailbox();
    else
        endCheck();
    // A started check always restarts the countdown.
    ActivateTimerMailCheck();
}

void MailCheck::startSingleCheck(int slot)
{
    TrackerState &s = m_tracker.state;
    s.gMail = qint16(slot);
    s.gSingleMailCheck = true;
    s.MailVisitClosed = false;
    m_tracker.statusDisplay().StartBusyAnimation();
    if (m_tracker.settings.LOGMail)
        m_tracker.log().WriteLog(QStringLiteral("CheckMail (box #") + QString::number(slot) + QLatin1Char(')'));
    // The countdown is left as it is.
    CheckMailbox();
}

void MailCheck::CheckMailbox()
{
    TrackerState &s = m_tracker.state;
    if (m_tracker.ConnectionUp() && !s.MailVisitClosed && s.gMail != 0) {
        // The poll of an earlier visit has nothing to follow up any more.
        m_tracker.TimerNextPOP().stop();
        // The same time limit and clamp as an online step.
        const int seconds = m_tracker.publish().stepTimeout(true);
        m_tracker.TimerPOPDisconnect().restart(seconds * 1000);
        connectWhenIdle(++m_visit);
        return;
    }
    if (!m_tracker.POP().isIdle())
        m_tracker.POP().quit();
    m_tracker.model.setText(Control::StatusPanel3, QStringLiteral("POP AutoSense"));
    endCheck();
}

// The component closes a connection it was told to quit in its own time:
// a visit that follows an ended one connects once it is idle. The visit's
// time limit is already running and bounds this wait.
void MailCheck::connectWhenIdle(quint64 visit)
{
    m_tracker.waits().until(
        [this, visit] { return visit != m_visit || m_tracker.state.MailVisitClosed || m_tracker.POP().isIdle(); },
        [this, visit] {
            const TrackerState &s = m_tracker.state;
            if (visit != m_visit || s.MailVisitClosed || !SlotTable<MailboxProfile>::isSlot(s.gMail))
                return;
            // A connect refused at once leaves the visit to its time limit.
            const CallResult connected = m_tracker.POP().connectToHost(m_tracker.mailboxes[s.gMail].POPServer);
            Q_UNUSED(connected)
        });
}

void MailCheck::onPopProtocolStateChanged(int state)
{
    MainWindowModel &model = m_tracker.model;
    if (state != int(ProtocolState::Authorization)) {
        const QString name = protocolStateName(state);
        if (!name.isEmpty())
            model.setText(Control::StatusPanel2, name);
        showProtocolReply();
        return;
    }

    model.setText(Control::StatusPanel2, protocolStateName(state));
    // The logon goes out once the component has settled into the state it
    // announced (or the visit is over).
    m_tracker.waits().until(
        [this] {
            const PopClient &pop = m_tracker.POP();
            return !(pop.connectionState() == ConnectionState::Connected && pop.protocolState() == ProtocolState::Base
                     && pop.isBusy() && !m_tracker.state.MailVisitClosed);
        },
        [this] {
            const TrackerState &s = m_tracker.state;
            // A visit that has ended has nobody to log on for.
            if (!s.MailVisitClosed && SlotTable<MailboxProfile>::isSlot(s.gMail)) {
                const MailboxProfile &box = m_tracker.mailboxes[s.gMail];
                const CallResult result = m_tracker.POP().authenticate(box.POPLogin, box.POPPassword);
                if (!result)
                    onPopError(result.code, result.description);
            }
            showProtocolReply();
        });
}

void MailCheck::showProtocolReply()
{
    MainWindowModel &model = m_tracker.model;
    model.setText(Control::StatusPanel3, m_tracker.POP().lastReply());
    if (m_tracker.settings.LOGMail) {
        m_tracker.log().WriteLog(QStringLiteral("POP ") + model.text(Control::StatusPanel2) + QStringLiteral(" | ")
                                 + model.text(Control::StatusPanel3));
    }
}

void MailCheck::onPopStateChanged()
{
    const PopClient &pop = m_tracker.POP();
    MainWindowModel &model = m_tracker.model;
    model.setText(Control::StatusPanel1, pop.connectionStateText());
    model.setText(Control::StatusPanel3, pop.lastReply());
    if (m_tracker.settings.LOGMail) {
        m_tracker.log().WriteLog(QStringLiteral("POP ") + model.text(Control::StatusPanel1) + QStringLiteral(" | ")
                                 + model.text(Control::StatusPanel3));
    }
}

void MailCheck::onPopMessageCount()
{
    TrackerState &s = m_tracker.state;
    MainWindowModel &model = m_tracker.model;
    model.setText(Control::StatusPanel3, m_tracker.POP().lastReply());
    const int n = m_tracker.POP().messageCount();
    // A count that arrives after an abort belongs to no mailbox.
    if (SlotTable<MailboxProfile>::isSlot(s.gMail)) {
        const int slot = s.gMail;
        const MailboxProfile &box = m_tracker.mailboxes[slot];
        // Any change to a count above 0 is news, a fall included.
        if (n > 0 && n != box.MessageCount) {
            if (m_tracker.settings.LOGMail) {
                model.setText(mailBoxCount(slot), QString::number(n));
                m_tracker.log().WriteLog(MailSummaryText());
            }
            if (box.POPNotify && !box.POPNotifySound.isEmpty())
                m_tracker.soundPlayer().play(QDir(s.ConfigDirectory).absoluteFilePath(box.POPNotifySound));
        }
        model.setText(mailBoxCount(slot), QString::number(n));
    }
    m_tracker.TimerNextPOP().restart(PollMs);
}

void MailCheck::onTimerNextPOP()
{
    PopClient &pop = m_tracker.POP();
    if (pop.isIdle()) {
        m_tracker.TimerNextPOP().stop();
        FinishMailbox();
        return;
    }
    if (pop.isBusy() || pop.protocolState() != ProtocolState::Transaction)
        return;
    pop.quit();
}

void MailCheck::onPopError(int number, const QString &description)
{
    const TrackerState &s = m_tracker.state;
    m_tracker.model.setText(Control::StatusPanel3, description);
    // The visit is left to its time limit.
    if (SlotTable<MailboxProfile>::isSlot(s.gMail) && m_tracker.settings.LOGMail) {
        m_tracker.log().WriteLog(QStringLiteral("POP ERROR[") + m_tracker.mailboxes[s.gMail].POPServer
                                 + QLatin1Char(']') + QString::number(number) + QLatin1Char(':') + description);
    }
}

void MailCheck::EndMailVisit()
{
    TrackerState &s = m_tracker.state;
    s.MailVisitClosed = true;
    m_tracker.POP().quit();
    m_tracker.TimerPOPDisconnect().stop();
    // The animation stays off for the mailboxes that follow in this check.
    m_tracker.TimerAnimation().stop();
    m_tracker.statusDisplay().UpdateStateIcon();
    if (s.gMail > 0)
        NextMailbox();
}

void MailCheck::FinishMailbox()
{
    if (m_tracker.state.gMail > 0)
        NextMailbox();
    else
        endCheck();
}

void MailCheck::NextMailbox()
{
    TrackerState &s = m_tracker.state;
    if (s.gMail > SlotCount - 1) {
        s.gMail = 0;
    } else {
        ++s.gMail;
        while (s.gMail <= SlotCount - 1 && !m_tracker.mailboxes[s.gMail].POPActive)
            ++s.gMail;
        if (!m_tracker.mailboxes[s.gMail].POPActive)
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
    TrackerState &s = m_tracker.state;
    // No check is under way any more: a time limit still running from the
    // last visit must not take the check up again.
    s.gMail = 0;
    s.gSingleMailCheck = false;
    m_tracker.TimerAnimation().stop();
    m_tracker.statusDisplay().UpdateStateIcon();
}

void MailCheck::ActivateTimerMailCheck()
{
    TrackerState &s = m_tracker.state;
    MainWindowModel &model = m_tracker.model;
    m_tracker.TimerMailCheck().stop();

    const double read = leadingNumber(model.text(Control::MailCheckInterval));
    const double minutes = std::isnan(read) ? 0.0 : std::min(read, LongestInterval);
    const QString interval = generalNumber(minutes);
    model.setText(Control::MailCheckInterval, interval);

    const bool timed = anyActive() && minutes > 0;
    for (Control c : {Control::POPcheckline1, Control::POPcheckline2, Control::NextPOPcheck})
        model.setVisible(c, timed);
    if (!timed)
        return;

    const int ms = minutes < 1 ? int(std::lround(minutes * MinuteMs)) : MinuteMs;
    m_tracker.TimerMailCheck().restart(ms);
    s.gMinToNextMailCheck = qint16(std::nearbyint(minutes)); // halves to the even neighbour
    model.setText(Control::NextPOPcheck, interval);
}

void MailCheck::onTimerMailCheck()
{
    TrackerState &s = m_tracker.state;
    s.gMinToNextMailCheck = std::max<qint16>(qint16(s.gMinToNextMailCheck - 1), 0);
    m_tracker.model.setText(Control::NextPOPcheck, QString::number(s.gMinToNextMailCheck));
    if (s.gMinToNextMailCheck != 0)
        return;
    CheckMail();
    ActivateTimerMailCheck();
}

int MailCheck::TotalMessageCount() const
{
    int total = 0;
    for (int n = 1; n <= SlotCount; ++n) {
        if (m_tracker.mailboxes[n].POPActive)
            total += m_tracker.mailboxes[n].MessageCount;
    }
    return total;
}

QString MailCheck::MailSummaryText() const
{
    if (TotalMessageCount() == 0) {
        const QLocale locale = m_tracker.clock().locale();
        return QStringLiteral("NO Mail at ") + locale.toString(m_tracker.clock().now().time(), longTimeFormat(locale));
    }
    QString text = QStringLiteral("Mail");
    for (int n = 1; n <= SlotCount; ++n) {
        const MailboxProfile &box = m_tracker.mailboxes[n];
        text += QLatin1Char(' ') + (box.POPActive ? QString::number(box.MessageCount) : QStringLiteral("`"));
    }
    return text;
}

QString MailCheck::mailBoxTipText(int slot) const
{
    if (!SlotTable<MailboxProfile>::isSlot(slot))
        return {};
    const MailboxProfile &box = m_tracker.mailboxes[slot];
    if (holdsDefaults(box) || isEmpty(box))
        return QStringLiteral(" - ");
    return box.POPServer + QStringLiteral(" [") + box.POPLogin + QLatin1Char(']');
}

void MailCheck::onPointerOverMailBox(int slot, int x, int y)
{
    if (SlotTable<MailboxProfile>::isSlot(slot))
        m_tracker.statusDisplay().ShowTooltip(mailBoxTipText(slot), x, y);
}

void MailCheck::dropMailBox(int source, int target)
{
    if (source == target || !SlotTable<MailboxProfile>::isSlot(source) || !SlotTable<MailboxProfile>::isSlot(target))
        return;
    MainWindowModel &model = m_tracker.model;
    model.setPicture(mailBox(target), model.control(mailBox(source)).picture);
    // The count box keeps its text; only its visibility follows. The
    // record, count included, is copied last, as any change to the count
    // box reads its number back into the record.
    model.setVisible(mailBoxCount(target), model.isVisible(mailBoxCount(source)));
    m_tracker.mailboxes[target] = m_tracker.mailboxes[source];
}
