#pragma once

#include <QString>

class Tracker;

// Everything that shows the tracker's state outside the log: the window
// icon and its busy animation, the status tip and minimized caption, and
// the tray icon.
class StatusDisplay
{
public:
    explicit StatusDisplay(Tracker &tracker);

    // The tray tip holds at most this many characters.
    static constexpr int TrayTipLength = 63;

    void UpdateStateIcon();
    void StartBusyAnimation();
    void BuildStatusTip();
    void AddTrayIcon();
    void ModifyTrayIcon();
    void DeleteTrayIcon();
    void ToggleTray();
    void TTipOFF();

    // The tray tip: gToolTipString cut to TrayTipLength characters.
    QString trayTip() const;

    // Timer handlers.
    void onTimerAnimation();
    void onTimerShowToolTip();

private:
    Tracker &m_tracker;
};
