#pragma once

#include <QObject>
#include <QSystemTrayIcon>

class QMenu;
class Tracker;

// The tray icon: shown while the tracker is in the tray, with the window's
// current icon and the status tip; a left click toggles the tray, the
// context menu is the File menu.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    TrayIcon(Tracker &tracker, QMenu *fileMenu, QObject *parent = nullptr);

    bool isShown() const { return m_icon.isVisible(); }
    QSystemTrayIcon &icon() { return m_icon; }

private:
    void update(bool shown);

    Tracker &m_tracker;
    QSystemTrayIcon m_icon;
};
