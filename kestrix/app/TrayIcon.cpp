#include "TrayIcon.h"

#include "Pictures.h"

#include "core/Tracker.h"
#include "feedback/StatusDisplay.h"

#include <QMenu>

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
    m_icon.setIcon(pictureIcon(m_tracker.model.windowIcon()));
    m_icon.setToolTip(m_tracker.statusDisplay().trayTip());
    m_icon.show();
}
