#include "PlatformInfo.h"

#include <QSysInfo>

PlatformInfo PlatformInfo::query(bool trayAvailable)
{
    PlatformInfo info;
    info.kernelType = QSysInfo::kernelType();
    info.kernelVersion = QSysInfo::kernelVersion();
    info.productName = QSysInfo::prettyProductName();
    info.trayAvailable = trayAvailable;
    return info;
}
