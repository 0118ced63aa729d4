#pragma once

#include <QString>

// The run-time state that every feature reads; none of it is stored. Each
// feature keeps the rest of its own state itself.
struct TrackerState
{
    qint16 gKestrixstate = 0;    // last status code shown
    qint16 gOldKestrixstate = 0; // last final status: 0, 1 or 14
    // The machine had been cut off: a new address after this starts the
    // automatic online run.
    bool gDisconnected = true;
    QString ConfigDirectory;
    QString LogDirectory;
};
