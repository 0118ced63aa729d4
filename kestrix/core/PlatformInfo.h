#pragma once

#include <QString>

// What the running system offers: its version text and whether a system
// tray is there to hold the icon. IsNewShell decides the tray.
struct PlatformInfo
{
    QString kernelType;    // e.g. "linux"
    QString kernelVersion; // e.g. "6.1.0"
    QString productName;   // e.g. "Debian GNU/Linux 12 (bookworm)"
    bool trayAvailable = false;

    static PlatformInfo query(bool trayAvailable);
};

inline bool IsNewShell(const PlatformInfo &info)
{
    return info.trayAvailable;
}
