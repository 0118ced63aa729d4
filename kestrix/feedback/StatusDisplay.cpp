#include "StatusDisplay.h"

#include "ToolTipMetrics.h"

#include "core/LinkStatus.h"
#include "core/MailSummary.h"
#include "core/Scheduler.h"

#include <algorithm>

namespace {
// Without a window system nothing has a size.
class NoToolTipMetrics final : public ToolTipMetrics
{
public:
    QSize labelSize(const QString &) const override { return {0, 0}; }
    QPoint windowOrigin() const override { return {}; }
    QRect screenGeometry() const override { return {0, 0, 0, 0}; }
};

const NoToolTipMetrics noMetrics;

// Pulls start into [low, high], low winning when the range is empty, so a
// tooltip larger than the screen still starts on it.
double limit(double start, int low, int high)
{
    return std::max<double>(low, std::min<double>(start, high));
}
} // namespace

StatusDisplay::StatusDisplay(const FeatureContext &context)
    : m_context(context)
    , m_mailCheckRunning([] { return false; })
    , m_metrics(&noMetrics)
{
    m_timerAnimation = m_context.makeTimer(QStringLiteral("TimerAnimation"), [this] { onTimerAnimation(); });
    m_timerShowToolTip = m_context.makeTimer(QStringLiteral("TimerShowToolTip"), [this] { onTimerShowToolTip(); });
}

StatusDisplay::~StatusDisplay() = default;

void StatusDisplay::setToolTipMetrics(const ToolTipMetrics *metrics)
{
    m_metrics = metrics ? metrics : &noMetrics;
}

void StatusDisplay::UpdateStateIcon()
{
    // During a mail check the animation owns the icon.
    if (m_mailCheckRunning() && TimerAnimation().isActive())
        return;
    TimerAnimation().stop();

    const bool mail = TotalMessageCount(m_context.mailboxes) > 0;
    const qint16 code = m_context.state.gKestrixstate;
    Picture picture = Picture::None; // 2..10: the icon stays
    if (code == LinkStatus::Online) {
        picture = mail ? Picture::IconONmail : Picture::IconON;
    } else if (code == LinkStatus::Offline) {
        picture = mail ? Picture::IconOFFmail : Picture::IconOFF;
    } else if (LinkStatus::isBusy(code)) {
        picture = mail ? Picture::IconBUSYmail : Picture::IconBUSY;
    } else if (LinkStatus::isError(code)) {
        picture = mail ? Picture::IconERRORmail : Picture::IconERROR;
        m_context.model.setVisible(Control::ProgressBarUpload, false);
    }
    if (picture != Picture::None)
        m_context.model.setWindowIcon(picture);
    // The tray takes the tip even when the icon stays.
    if (m_state.InTray)
        ModifyTrayIcon();
}

void StatusDisplay::StartBusyAnimation()
{
    m_state.gAnimationFrame = 1;
    TimerAnimation().restart(AnimationInterval);
}

void StatusDisplay::StopBusyAnimation()
{
    TimerAnimation().stop();
}

void StatusDisplay::onTimerAnimation()
{
    DisplayState &s = m_state;
    s.gAnimationFrame = qint16(s.gAnimationFrame % AnimationFrames + 1);
    m_context.model.setWindowIcon(animationFrame(s.gAnimationFrame));
    if (s.InTray)
        ModifyTrayIcon();
}

void StatusDisplay::BuildStatusTip()
{
    DisplayState &s = m_state;
    QString tip = QStringLiteral("Kestrix ") + m_context.model.text(Control::Kestrixstatus) + QLatin1Char(' ');
    if (m_context.state.gKestrixstate == LinkStatus::Online)
        tip += QLatin1Char('[') + m_context.model.text(Control::LocalHost) + QStringLiteral("] ");
    tip += MailSummaryText(m_context.mailboxes, m_context.clock);
    s.gToolTipString = tip;
}

QString StatusDisplay::trayTip() const
{
    return m_state.gToolTipString.left(TrayTipLength);
}

void StatusDisplay::AddTrayIcon()
{
    BuildStatusTip();
    if (!IsNewShell(m_context.platform))
        return;
    m_state.InTray = true;
    emit trayIconRequested(true);
}

void StatusDisplay::ModifyTrayIcon()
{
    BuildStatusTip();
    emit trayIconRequested(m_state.InTray);
}

void StatusDisplay::start()
{
    m_state.gToolTipWillShow = false;
    m_state.gAllowToolTip = true;
    m_state.InTray = false;
}

void StatusDisplay::shutdown()
{
    if (m_state.InTray)
        DeleteTrayIcon();
    TTipOFF();
    TimerAnimation().stop();
}

void StatusDisplay::DeleteTrayIcon()
{
    m_state.InTray = false;
    emit trayIconRequested(false);
}

void StatusDisplay::ToggleTray()
{
    if (m_state.InTray) {
        DeleteTrayIcon();
        m_context.model.setWindowState(WindowState::Normal);
    } else if (m_context.model.isChecked(Control::AutoTray) && IsNewShell(m_context.platform)) {
        AddTrayIcon();
        m_context.model.setWindowState(WindowState::Hidden);
    }
}

void StatusDisplay::ShowTooltip(const QString &text, int x, int y)
{
    DisplayState &s = m_state;
    if (!s.gAllowToolTip)
        return;

    // Placed and sized for the caption shown now: a new text is fitted on
    // the next request, once the label has taken it.
    const QSize label = m_metrics->labelSize(m_toolTip.text());
    const QPoint origin = m_metrics->windowOrigin();
    const QRect screen = m_metrics->screenGeometry();
    const QRect current = m_toolTip.geometry();

    const double left = origin.x() + x - label.width() / 2.0;
    const double top = origin.y() + y + ToolTipDrop - label.height();
    const int width = label.width() + 2 * ToolTipRim;
    const int height = label.height() + 2 * ToolTipRim;
    // Kept on the screen by the size the tooltip has now.
    const int limitedLeft =
        qRound(limit(left, screen.left(), screen.left() + screen.width() - current.width()));
    const int limitedTop =
        qRound(limit(top, screen.top(), screen.top() + screen.height() - current.height()));

    const QRect wanted(limitedLeft, limitedTop, width, height);
    if (wanted != current) {
        m_toolTip.setText(text);
        m_toolTip.setGeometry(wanted);
    }

    // The pointer resting, or moving straight along one axis, arms the tip.
    if (m_toolTip.isVisible()) {
        s.gToolTipWillShow = true;
    } else if (qint16(y) == s.gMouseY || qint16(x) == s.gMouseX) {
        s.gToolTipWillShow = true;
        TimerShowToolTip().restart(ToolTipDelay);
    }
    s.gMouseX = qint16(x);
    s.gMouseY = qint16(y);
}

void StatusDisplay::TTipOFF()
{
    m_toolTip.setVisible(false);
    m_state.gToolTipWillShow = false;
    TimerShowToolTip().stop();
}

void StatusDisplay::onTimerShowToolTip()
{
    DisplayState &s = m_state;
    TimerShowToolTip().stop();
    if (!s.gToolTipWillShow) {
        TTipOFF();
        return;
    }
    m_toolTip.setVisible(true);
    s.gToolTipWillShow = false;
    // Once shown, no tooltip until the pointer crosses the bare window.
    s.gAllowToolTip = false;
    TimerShowToolTip().restart(ToolTipDuration);
}

void StatusDisplay::onPointerOverWindow()
{
    TTipOFF();
    m_state.gAllowToolTip = true;
}

void StatusDisplay::onPointerOverStatusBar(QPoint position, QPoint barOrigin, int panel3Left)
{
    if (position.x() > panel3Left) {
        ShowTooltip(m_context.model.text(Control::StatusPanel3), barOrigin.x() + position.x(),
                    barOrigin.y() + position.y());
    }
    // Kept relative to the bar: the bar starts at the window's left edge,
    // so a pointer moving up or down over it still arms the tip.
    m_state.gMouseX = qint16(position.x());
    m_state.gMouseY = qint16(position.y());
}
