#pragma once

#include "IRowResults.h"

// What the monitor needs from its window besides the row results.
class IMonitorView : public IRowResults
{
public:
    // Enabled states follow Monitor::isRunning().
    virtual void updateControls() = 0;
    // The progress window, open while a cycle runs.
    virtual void showProgress() = 0;
    virtual void closeProgress() = 0;
};
