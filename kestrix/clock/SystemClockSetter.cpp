#include "SystemClockSetter.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QLoggingCategory>

#include <cerrno>

namespace {

Q_LOGGING_CATEGORY(lcClock, "kestrix.clock")

// SetTime may wait for the user to answer polkit's password prompt.
constexpr int TimedatedTimeoutMs = 25000;

int setRealtimeClock(const timespec &ts)
{
    return ::clock_settime(CLOCK_REALTIME, &ts) == 0 ? 0 : errno;
}

} // namespace

TimedatedClockSetter::TimedatedClockSetter(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

qint64 TimedatedClockSetter::epochMicroseconds(const QDateTime &wallClock)
{
    return QDateTime(wallClock.date(), wallClock.time(), Qt::LocalTime).toMSecsSinceEpoch() * 1000;
}

bool TimedatedClockSetter::setLocalTime(const QDateTime &wallClock)
{
    if (!m_bus.isConnected()) {
        qCWarning(lcClock) << "cannot set the clock: no system bus";
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.timedate1"),
                                                       QStringLiteral("/org/freedesktop/timedate1"),
                                                       QStringLiteral("org.freedesktop.timedate1"),
                                                       QStringLiteral("SetTime"));
    // usec_utc, relative = false, interactive = true (polkit may ask).
    call << QVariant::fromValue(epochMicroseconds(wallClock)) << false << true;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, TimedatedTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcClock) << "timedated refused to set the clock:" << reply.errorName() << reply.errorMessage();
        return false;
    }
    return true;
}

SystemClockSetter::SystemClockSetter()
    : SystemClockSetter(setRealtimeClock, QDBusConnection::systemBus())
{
}

SystemClockSetter::SystemClockSetter(SetRealtime setRealtime, QDBusConnection bus)
    : m_setRealtime(std::move(setRealtime))
    , m_timedated(std::move(bus))
{
}

bool SystemClockSetter::setLocalTime(const QDateTime &wallClock)
{
    const QDateTime local(wallClock.date(), wallClock.time(), Qt::LocalTime);
    if (!local.isValid())
        return false;
    const qint64 ms = local.toMSecsSinceEpoch();
    timespec ts{};
    ts.tv_sec = time_t(ms / 1000);
    ts.tv_nsec = long(ms % 1000) * 1000000L;
    const int error = m_setRealtime(ts);
    if (error == 0)
        return true;
    if (error != EPERM)
        return false;
    return m_timedated.setLocalTime(wallClock);
}
