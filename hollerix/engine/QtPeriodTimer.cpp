#include "QtPeriodTimer.h"

#include <algorithm>

QtPeriodTimer::QtPeriodTimer(QObject *parent, int maxStepMs)
    : QObject(parent)
    , m_maxStepMs(std::max(1, maxStepMs))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &QtPeriodTimer::onStep);
}

quint32 QtPeriodTimer::setTimer(quint64 intervalMs)
{
    m_intervalMs = intervalMs;
    m_active = true;
    m_deadline = QDeadlineTimer(qint64(std::min<quint64>(intervalMs, quint64(std::numeric_limits<qint64>::max()))),
                                Qt::PreciseTimer);
    armStep();
    return timerId;
}

void QtPeriodTimer::killTimer(quint32 id)
{
    if (id != timerId)
        return;
    m_active = false;
    m_timer.stop();
}

void QtPeriodTimer::armStep()
{
    const qint64 left = std::max<qint64>(0, m_deadline.remainingTime());
    m_timer.start(int(std::min<qint64>(left, m_maxStepMs)));
}

void QtPeriodTimer::onStep()
{
    if (!m_active)
        return;
    if (m_deadline.remainingTime() > 0) {
        armStep();
        return;
    }
    // Expired: the next expiry is one interval later, until killed.
    m_deadline = QDeadlineTimer(qint64(m_intervalMs), Qt::PreciseTimer);
    if (m_handler)
        m_handler(timerId);
    if (m_active && !m_timer.isActive())
        armStep();
}
