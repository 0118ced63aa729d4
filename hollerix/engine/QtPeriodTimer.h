#pragma once

#include "IPeriodTimer.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <limits>

// IPeriodTimer on QTimer. QTimer takes at most INT_MAX milliseconds (under
// 25 days), so longer intervals are waited out in steps towards a deadline.
class QtPeriodTimer final : public QObject, public IPeriodTimer
{
    Q_OBJECT
public:
    // maxStepMs is how long one QTimer run may be; only tests lower it.
    explicit QtPeriodTimer(QObject *parent = nullptr, int maxStepMs = std::numeric_limits<int>::max());

    void setHandler(Handler handler) override { m_handler = std::move(handler); }
    quint32 setTimer(quint64 intervalMs) override;
    void killTimer(quint32 id) override;

private:
    void armStep();
    void onStep();

    static constexpr quint32 timerId = 1;

    Handler m_handler;
    QTimer m_timer;
    QDeadlineTimer m_deadline;
    quint64 m_intervalMs = 0;
    int m_maxStepMs;
    bool m_active = false;
};
