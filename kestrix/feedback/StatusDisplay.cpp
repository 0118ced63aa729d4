#include "StatusDisplay.h"

#include "core/Scheduler.h"
#include "core/Tracker.h"
#include "mail/MailCheck.h"
#include "publish/LinkStatus.h"

StatusDisplay::StatusDisplay(Tracker &tracker)
    : m_tracker(tracker)
{
}

void StatusDisplay::UpdateStateIcon()
{
    TrackerState &s = m_tracker.state;
    // During a mail check the animation owns the icon.
    if (s.gMail != 0 && m_tracker.TimerAnimation().isActive())
        return;
    m_tracker.TimerAnimation().stop();

    const bool mail = m_tracker.mail().TotalMessageCount() > 0;
    const qint16 code = s.gKestrixstate;
    Picture picture;
    if (code == LinkStatus::Online) {
        picture = mail ? Picture::IconONmail : Picture::IconON;
    } else if (code == LinkStatus::Offline) {
        picture = mail ? Picture::IconOFFmail : Picture::IconOFF;
    } else if (LinkStatus::isBusy(code)) {
        picture = mail ? Picture::IconBUSYmail : Picture::IconBUSY;
    } else if (LinkStatus::isError(code)) {
        picture = mail ? Picture::IconERRORmail : Picture::IconERROR;
        m_tracker.model.setVisible(Control::ProgressBarUpload, false);
    } else {
        return; // 2..10: the icon stays
    }
    m_tracker.model.setWindowIcon(picture);
    if (s.InTray)
        ModifyTrayIcon();
}

void StatusDisplay::StartBusyAnimation()
{
    m_tracker.state.gAnimationFrame = 1;
    m_tracker.TimerAnimation().restart(100);
}

void StatusDisplay::onTimerAnimation()
{
    TrackerState &s = m_tracker.state;
    s.gAnimationFrame = qint16(s.gAnimationFrame % 8 + 1);
    m_tracker.model.setWindowIcon(animationFrame(s.gAnimationFrame));
    if (s.InTray)
        ModifyTrayIcon();
}

void StatusDisplay::BuildStatusTip()
{
    const TrackerState &s = m_tracker.state;
    QString tip = QStringLiteral("Kestrix ") + m_tracker.model.text(Control::Kestrixstatus) + QLatin1Char(' ');
    if (s.gKestrixstate == LinkStatus::Online)
        tip += QLatin1Char('[') + m_tracker.model.text(Control::LocalHost) + QStringLiteral("] ");
    tip += m_tracker.mail().MailSummaryText();
    m_tracker.state.gToolTipString = tip;
}

QString StatusDisplay::trayTip() const
{
    return m_tracker.state.gToolTipString.left(TrayTipLength);
}

void StatusDisplay::AddTrayIcon()
{
    BuildStatusTip();
    if (!IsNewShell(m_tracker.platform))
        return;
    m_tracker.state.InTray = true;
    emit m_tracker.trayIconRequested(true);
}

void StatusDisplay::ModifyTrayIcon()
{
    BuildStatusTip();
    emit m_tracker.trayIconRequested(m_tracker.state.InTray);
}

void StatusDisplay::DeleteTrayIcon()
{
    m_tracker.state.InTray = false;
    emit m_tracker.trayIconRequested(false);
}

void StatusDisplay::ToggleTray()
{
    if (m_tracker.state.InTray) {
        DeleteTrayIcon();
        m_tracker.model.setWindowState(WindowState::Normal);
    } else if (m_tracker.model.isChecked(Control::AutoTray) && IsNewShell(m_tracker.platform)) {
        AddTrayIcon();
        m_tracker.model.setWindowState(WindowState::Hidden);
    }
}

void StatusDisplay::TTipOFF()
{
    // The tooltip window is not built yet; its state is kept all the same.
    m_tracker.state.gToolTipWillShow = false;
    m_tracker.TimerShowToolTip().stop();
}

void StatusDisplay::onTimerShowToolTip()
{
    m_tracker.TimerShowToolTip().stop();
    TTipOFF();
}
