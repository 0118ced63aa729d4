#pragma once

#include "core/FeatureContext.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <memory>

class ClockSetter;
class EventLog;
class TcpClient;
class Timer;

// Sets the PC clock from an RFC 868 time server: one TCP connection to
// port 37 of NTPServer per request, bounded by TimerNTP (30 s).
class ClockSync
{
public:
    ClockSync(const FeatureContext &context, TcpClient &ntp, EventLog &log, ClockSetter &setter);
    ~ClockSync();

    void SynchronizeClock();
    // Ends a request under way without a message of its own.
    void abortRequest();
    // The exit: no time limit of a request fires again.
    void shutdown();

    void onConnected();
    void onDataArrival(qint64 bytes);

    // Shows the correction and, while NTPactive, sets the PC clock to the
    // server's time moved into local time. False when the clock could not
    // be set.
    bool SetClockFromServer(const QDateTime &utc);
    // Minutes; local time = UTC - bias.
    qint32 ReadTimeZoneBias() const;

    // The UTC date and time of an RFC 868 seconds count, one second early
    // as this program has always read it. Counts with the top bit clear
    // belong to the era after the 32-bit count wraps on 2036-02-07.
    static QDateTime serverTimeToUtc(quint32 seconds);
    // The user's short date, a blank and the long time; the date alone at
    // midnight.
    static QString generalDate(const QDateTime &when, const QLocale &locale);

private:
    Timer &TimerNTP() { return *m_timerNTP; }
    void setPanel(Control panel, const QString &text);
    void timeoutAction();
    void logBadReply();

    FeatureContext m_context;
    TcpClient &m_ntp;
    EventLog &m_log;
    ClockSetter &m_setter;
    std::unique_ptr<Timer> m_timerNTP;
};
