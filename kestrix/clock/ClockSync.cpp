// Time Protocol client, RFC 868: the server sends one 32-bit big-endian
// count of seconds since 1900-01-01 00:00 UTC and closes; nothing is sent.

#include "ClockSync.h"

#include "ClockSetter.h"

#include "core/Clock.h"
#include "core/LocaleFormats.h"
#include "core/Scheduler.h"
#include "core/TcpClient.h"
#include "core/Tracker.h"
#include "feedback/EventLog.h"

namespace {

constexpr int TimePort = 37;
constexpr int RequestTimeoutMs = 30000;
const QString BadReply = QStringLiteral("bad NTP reply");

// Seconds from 1900-01-01 to 1980-01-01, plus the one second this program
// has always been early by.
constexpr qint64 SecondsTo1980PlusOne = 2524521601LL;
constexpr qint64 Era = qint64(1) << 32;

void setPanel(Tracker &tracker, Control panel, const QString &text)
{
    tracker.model.setText(panel, text);
}

// A date and time as a clock face shows it, in whole seconds: comparing
// two of these involves no zone rules.
QDateTime wallClock(const QDateTime &when)
{
    return QDateTime(when.date(), QTime(when.time().hour(), when.time().minute(), when.time().second()), Qt::UTC);
}

} // namespace

ClockSync::ClockSync(Tracker &tracker, ClockSetter &setter)
    : m_tracker(tracker)
    , m_setter(setter)
{
}

void ClockSync::SynchronizeClock()
{
    // 1.
    if (!m_tracker.ConnectionUp()) {
        setPanel(m_tracker, Control::StatusPanel3, QStringLiteral("NTP AutoSense"));
        return;
    }
    // 2. A pending request ends first.
    if (m_tracker.TimerNTP().isActive())
        timeoutAction();
    // 3.
    m_tracker.TimerNTP().restart(RequestTimeoutMs);
    // 4.
    setPanel(m_tracker, Control::StatusPanel1, QStringLiteral("Connecting"));
    setPanel(m_tracker, Control::StatusPanel3, QString());
    // 5. The timer stays armed and ends the request.
    if (!m_tracker.NTP().connectToHost(m_tracker.settings.NTPServer, TimePort)) {
        setPanel(m_tracker, Control::StatusPanel1, QStringLiteral("Disconnected"));
        setPanel(m_tracker, Control::StatusPanel3, m_tracker.settings.NTPServer);
    }
}

void ClockSync::onConnected()
{
    setPanel(m_tracker, Control::StatusPanel1, QStringLiteral("Connected"));
    setPanel(m_tracker, Control::StatusPanel3, m_tracker.NTP().remoteHost());
}

void ClockSync::onDataArrival(qint64 bytes)
{
    TcpClient &ntp = m_tracker.NTP();
    // A closed connection reports nothing more; the rest of a reply that
    // was already rejected must not count as a new one.
    if (ntp.state() == 0)
        return;
    // 1. The count of the first arrival decides; the timer still ends the
    // request with its message.
    if (bytes != 4) {
        logBadReply();
        setPanel(m_tracker, Control::StatusPanel3, BadReply);
        ntp.close();
        return;
    }
    // 2. Most significant byte first.
    quint32 seconds = 0;
    for (int i = 0; i < 4; ++i)
        seconds = (seconds << 8) | ntp.readByte();
    m_tracker.TimerNTP().stop();
    setPanel(m_tracker, Control::StatusPanel1, QStringLiteral("Disconnected"));
    // 3.-6.
    const QDateTime utc = serverTimeToUtc(seconds);
    QString text = generalDate(utc, m_tracker.clock().locale());
    // 7.
    if (!utc.isValid() || !SetClockFromServer(utc)) {
        logBadReply();
        text = BadReply;
    }
    // 8.
    setPanel(m_tracker, Control::StatusPanel3, text);
    ntp.close();
}

QDateTime ClockSync::serverTimeToUtc(quint32 seconds)
{
    // RFC 4330 section 3: with the top bit clear the count has wrapped and
    // runs from 2036-02-07 06:28:16 UTC.
    const qint64 since1900 = (seconds & 0x80000000u) ? qint64(seconds) : qint64(seconds) + Era;
    const qint64 v = since1900 - SecondsTo1980PlusOne;
    // Floored: counts before 1980 give negative days and a positive rest.
    qint64 days = v / 86400;
    if (v % 86400 < 0)
        --days;
    const qint64 s = v - 86400 * days;
    return QDateTime(QDate(1980, 1, 1).addDays(days), QTime(0, 0).addSecs(int(s)), Qt::UTC);
}

QString ClockSync::generalDate(const QDateTime &when, const QLocale &locale)
{
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + locale.toString(when.time(), longTimeFormat(locale));
}

bool ClockSync::SetClockFromServer(const QDateTime &utc)
{
    // 1.
    const qint32 bias = ReadTimeZoneBias();
    // 2. Kept as a zone-less reading, as the PC clock shows it.
    const QDateTime local = wallClock(utc).addSecs(-qint64(bias) * 60);
    // 3. Positive when the PC clock is ahead.
    const qint64 d = local.secsTo(wallClock(m_tracker.clock().now())) + 1;
    // 4.
    const QString correction =
        generalDate(local, m_tracker.clock().locale()) + QStringLiteral(" (") + QString::number(d) + QStringLiteral(" sec)");
    m_tracker.model.setText(Control::LastCorrection, correction);
    // 5.
    if (!m_tracker.settings.NTPactive)
        return true;
    if (!m_setter.setLocalTime(local))
        return false;
    if (m_tracker.settings.LOGTime)
        m_tracker.log().WriteLog(QStringLiteral("PC Clock Synchronized: ") + correction);
    return true;
}

qint32 ClockSync::ReadTimeZoneBias() const
{
    if (!m_tracker.settings.useRegistryTimeZoneInfo)
        return m_tracker.settings.UTCoffset;
    // The system zone's offset now, east of UTC; the bias counts west.
    return -qint32(m_tracker.clock().utcOffsetSeconds() / 60);
}

void ClockSync::onTimerNTP()
{
    timeoutAction();
}

void ClockSync::timeoutAction()
{
    setPanel(m_tracker, Control::StatusPanel1, QStringLiteral("Disconnected"));
    setPanel(m_tracker, Control::StatusPanel3, QStringLiteral("timer server delay too big"));
    if (m_tracker.NTP().state() != 0)
        m_tracker.NTP().close();
    m_tracker.TimerNTP().stop();
}

void ClockSync::logBadReply()
{
    // Written whatever the logging settings say.
    m_tracker.log().WriteLog(BadReply + QStringLiteral(" from ") + m_tracker.settings.NTPServer);
}
