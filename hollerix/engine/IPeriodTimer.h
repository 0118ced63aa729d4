#pragma once

#include <QtGlobal>

#include <functional>

// The monitor's period timer, after the window timer it stands in for: set
// with an interval it returns a nonzero id and then expires every interval
// until it is killed. Intervals are 64-bit, so long periods do not wrap.
class IPeriodTimer
{
public:
    using Handler = std::function<void(quint32 id)>;

    virtual ~IPeriodTimer() = default;
    virtual void setHandler(Handler handler) = 0;
    virtual quint32 setTimer(quint64 intervalMs) = 0;
    virtual void killTimer(quint32 id) = 0;
};
