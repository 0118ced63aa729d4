#include "TrayIcon.h"

#include "Pictures.h"

#include "tracker/Tracker.h"
#include "feedback/StatusDisplay.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>

TrayIcon::TrayIcon(Tracker &tracker, QMenu *fileMenu, QObject *parent)
    : QObject(parent), m_tracker(tracker)
{
    m_icon.setContextMenu(fileMenu);
    connect(&m_tracker, &Tracker::trayIconRequested, this, &TrayIcon::update);
    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_tracker.execute(Command::Tray);
    });
}

void TrayIcon::update(bool shown)
{
    if (!shown) {
        m_icon.hide();
        return;
    }
    // A tray icon without a picture would not show, and the hidden window
    // could not be brought back.
    QIcon icon = pictureIcon(m_tracker.model.windowIcon());
    if (icon.isNull())
        icon = programIcon();
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    m_icon.setIcon(icon);
    m_icon.setToolTip(m_tracker.statusDisplay().trayTip());
    m_icon.show();
}
