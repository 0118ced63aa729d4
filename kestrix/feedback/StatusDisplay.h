#pragma once

#include "ToolTipModel.h"

#include "core/FeatureContext.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

class Timer;
class ToolTipMetrics;

// What the display keeps between events: the busy animation's frame, the
// status tip, whether the window sits in the tray, and the tooltip logic's
// pointer and flags.
struct DisplayState
{
    qint16 gAnimationFrame = 0;
    QString gToolTipString;
    bool InTray = false;
    qint16 gMouseX = 0;
    qint16 gMouseY = 0;
    bool gToolTipWillShow = false;
    bool gAllowToolTip = true;
};

// Everything that shows the tracker's state outside the log: the window
// icon and its busy animation, the status tip and minimized caption, the
// tray icon, and the tracker's own tooltip window.
class StatusDisplay : public QObject
{
    Q_OBJECT
public:
    explicit StatusDisplay(const FeatureContext &context);
    ~StatusDisplay() override;

    const DisplayState &state() const { return m_state; }

    // The tracker's start: outside the tray, no tooltip pending and
    // tooltips allowed.
    void start();
    // The exit: the tray icon goes, the tooltip hides, and neither the
    // animation nor a tooltip timer fires again.
    void shutdown();

    // Tells whether a mail check is under way: its animation then owns the
    // window icon. Without it no check ever runs.
    void setMailCheckQuery(std::function<bool()> running) { m_mailCheckRunning = std::move(running); }

    // The tray tip holds at most this many characters.
    static constexpr int TrayTipLength = 63;
    // Frames of the busy animation and the time each one stays.
    static constexpr int AnimationFrames = 8;
    static constexpr int AnimationInterval = 100;
    // The tooltip's label stands this far inside the tooltip window; the
    // black rim around it is the tooltip's border.
    static constexpr int ToolTipRim = 1;
    // The tooltip hangs this far below the pointer, less its label's height.
    static constexpr int ToolTipDrop = 30;
    // Rest before a tooltip shows, and how long it stays.
    static constexpr int ToolTipDelay = 1000;
    static constexpr int ToolTipDuration = 2000;

    void UpdateStateIcon();
    void StartBusyAnimation();
    // Stops the busy animation; the icon stays as the last frame left it.
    void StopBusyAnimation();
    void BuildStatusTip();
    void AddTrayIcon();
    void ModifyTrayIcon();
    void DeleteTrayIcon();
    void ToggleTray();

    // Asks for a tooltip showing text near the pointer at x, y in the main
    // window's coordinates (pixels).
    void ShowTooltip(const QString &text, int x, int y);
    // Hides the tooltip and forgets a pending one.
    void TTipOFF();

    // The tray tip: gToolTipString cut to TrayTipLength characters.
    QString trayTip() const;

    // The tooltip window as data, and what the window system tells about
    // its size and place. Without metrics (headless) every size is empty.
    ToolTipModel &toolTip() { return m_toolTip; }
    const ToolTipModel &toolTip() const { return m_toolTip; }
    void setToolTipMetrics(const ToolTipMetrics *metrics);

    // Pointer handlers: over the main window's bare surface; over the
    // status bar at position (relative to the bar), the bar's origin and
    // panel 3's left edge given in window and bar coordinates.
    void onPointerOverWindow();
    void onPointerOverStatusBar(QPoint position, QPoint barOrigin, int panel3Left);


signals:
    // The tray icon is to be shown (with trayTip()) or removed.
    void trayIconRequested(bool shown);

private:
    Timer &TimerAnimation() { return *m_timerAnimation; }
    Timer &TimerShowToolTip() { return *m_timerShowToolTip; }
    void onTimerAnimation();
    void onTimerShowToolTip();

    FeatureContext m_context;
    DisplayState m_state;
    std::function<bool()> m_mailCheckRunning;
    ToolTipModel m_toolTip;
    const ToolTipMetrics *m_metrics;
    std::unique_ptr<Timer> m_timerAnimation;
    std::unique_ptr<Timer> m_timerShowToolTip;
};
