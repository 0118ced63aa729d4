#pragma once

#include <QString>

// The main window's run-time state; none of it is stored. The "g" fields
// are the ones the other windows read.
struct TrackerState
{
    qint16 gKestrixstate = 0;    // last status code shown
    qint16 gOldKestrixstate = 0; // last final status: 0, 1 or 14
    bool gDisconnected = true;
    qint16 gLink = 0;            // link slot of the run in progress; 0 = none
    bool gSingleONOFFline = false;
    bool RunOnline = false;
    bool RunStarting = false;    // busy guard of a run step
    bool StopRequested = false;  // ends every wait
    bool RenderFailed = false;
    qint16 gRetryCount = 0;
    bool gFTPError = false;
    qint16 gMail = 0;            // mailbox slot being checked; 0 = none
    bool gSingleMailCheck = false;
    bool MailVisitClosed = false;
    qint16 gMinToNextMailCheck = 0;
    qint16 gAnimationFrame = 0;
    QString gToolTipString;
    QString gOldIP = QStringLiteral("127.0.0.1");
    bool gNeedTimeSync = false;
    bool gNeedONline = false;
    bool gNeedMailCheck = false;
    qint16 gLastConnection = 0;  // n > 0 link n, n < 0 mailbox -n, 0 none
    bool gReconnecting = false;
    bool InTray = false;
    QString ConfigDirectory;
    QString LogDirectory;

    // Tooltip logic.
    qint16 gMouseX = 0;
    qint16 gMouseY = 0;
    bool gToolTipWillShow = false;
    bool gAllowToolTip = true;
};
