// Time Protocol client, RFC 868: the server sends one 32-bit big-endian
// count of seconds since 1900-01-01 00:00 UTC and closes; nothing is sent.

#include "ClockSync.h"

#include "ClockSetter.h"

#include "core/Clock.h"
#include "core/LocaleFormats.h"
#include "core/Scheduler.h"
#include "core/TcpClient.h"
#include "feedback/EventLog.h"

namespace {

constexpr int TimePort = 37;
constexpr int RequestTimeoutMs = 30000;
const QString BadReply = QStringLiteral("bad NTP reply");

// Seconds from 1900-01-01 to 1980-01-01, plus the one second this program
// has always been early by.
constexpr qint64 SecondsTo1980PlusOne = 2524521601LL;
constexpr qint64 Era = qint64(1) << 32;

// A date and time as a clock face shows it, in whole seconds: comparing
// two of these involves no zone rules.
QDateTime wallClock(const QDateTime &when)
{
    return QDateTime(when.date(), QTime(when.time().hour(), when.time().minute(), when.time().second()), Qt::UTC);
}

} // namespace

ClockSync::ClockSync(const FeatureContext &context, TcpClient &ntp, EventLog &log, ClockSetter &setter)
    : m_context(context)
    , m_ntp(ntp)
    , m_log(log)
    , m_setter(setter)
{
    m_timerNTP = m_context.makeTimer(QStringLiteral("TimerNTP"), [this] { timeoutAction(); });
}

ClockSync::~ClockSync() = default;

void ClockSync::setPanel(Control panel, const QString &text)
{
    m_context.model.setText(panel, text);
}

void ClockSync::SynchronizeClock()
{
    if (!m_context.ConnectionUp()) {
        setPanel(Control::StatusPanel3, QStringLiteral("NTP AutoSense"));
        return;
    }
    // A pending request ends first.
    if (TimerNTP().isActive())
        timeoutAction();
    TimerNTP().restart(RequestTimeoutMs);
    setPanel(Control::StatusPanel1, QStringLiteral("Connecting"));
    setPanel(Control::StatusPanel3, QString());
    // A connect refused at once leaves the timer armed to end the request.
    if (!m_ntp.connectToHost(m_context.settings.NTPServer, TimePort)) {
        setPanel(Control::StatusPanel1, QStringLiteral("Disconnected"));
        setPanel(Control::StatusPanel3, m_context.settings.NTPServer);
    }
}

void ClockSync::onConnected()
{
    setPanel(Control::StatusPanel1, QStringLiteral("Connected"));
    setPanel(Control::StatusPanel3, m_ntp.remoteHost());
}

void ClockSync::onDataArrival(qint64 bytes)
{
    TcpClient &ntp = m_ntp;
    // A closed connection reports nothing more; the rest of a reply that
    // was already rejected must not count as a new one.
    if (ntp.state() == 0)
        return;
    // The count of the first arrival decides: anything but the four bytes
    // of the count is refused, and the timer still ends the request with
    // its message.
    if (bytes != 4) {
        logBadReply();
        setPanel(Control::StatusPanel3, BadReply);
        ntp.close();
        return;
    }
    // Most significant byte first.
    quint32 seconds = 0;
    for (int i = 0; i < 4; ++i)
        seconds = (seconds << 8) | ntp.readByte();
    TimerNTP().stop();
    setPanel(Control::StatusPanel1, QStringLiteral("Disconnected"));
    const QDateTime utc = serverTimeToUtc(seconds);
    QString text = generalDate(utc, m_context.clock.locale());
    // A time that cannot be set is a bad reply as well.
    if (!utc.isValid() || !SetClockFromServer(utc)) {
        logBadReply();
        text = BadReply;
    }
    setPanel(Control::StatusPanel3, text);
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
    const qint32 bias = ReadTimeZoneBias();
    // The server's time in local time, kept as a zone-less reading, as the
    // PC clock shows it.
    const QDateTime local = wallClock(utc).addSecs(-qint64(bias) * 60);
    // The correction in seconds: positive when the PC clock is ahead.
    const qint64 d = local.secsTo(wallClock(m_context.clock.now())) + 1;
    const QString correction =
        generalDate(local, m_context.clock.locale()) + QStringLiteral(" (") + QString::number(d) + QStringLiteral(" sec)");
    m_context.model.setText(Control::LastCorrection, correction);
    // Without NTPactive the correction is only shown.
    if (!m_context.settings.NTPactive)
        return true;
    if (!m_setter.setLocalTime(local))
        return false;
    if (m_context.settings.LOGTime)
        m_log.WriteLog(QStringLiteral("PC Clock Synchronized: ") + correction);
    return true;
}

qint32 ClockSync::ReadTimeZoneBias() const
{
    if (!m_context.settings.useRegistryTimeZoneInfo)
        return m_context.settings.UTCoffset;
    // The system zone's offset now, east of UTC; the bias counts west.
    return -qint32(m_context.clock.utcOffsetSeconds() / 60);
}

void ClockSync::shutdown()
{
    TimerNTP().stop();
}

void ClockSync::abortRequest()
{
    if (m_ntp.state() != 0) {
        m_ntp.close();
        setPanel(Control::StatusPanel1, QStringLiteral("Disconnected"));
    }
    TimerNTP().stop();
}

void ClockSync::timeoutAction()
{
    setPanel(Control::StatusPanel1, QStringLiteral("Disconnected"));
    setPanel(Control::StatusPanel3, QStringLiteral("timer server delay too big"));
    if (m_ntp.state() != 0)
        m_ntp.close();
    TimerNTP().stop();
}

void ClockSync::logBadReply()
{
    // Written whatever the logging settings say.
    m_log.WriteLog(BadReply + QStringLiteral(" from ") + m_context.settings.NTPServer);
}
