#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QtGlobal>

class ClockSetter;
class Tracker;

// Sets the PC clock from an RFC 868 time server: one TCP connection to
// port 37 of NTPServer per request, bounded by TimerNTP (30 s).
class ClockSync
{
public:
    ClockSync(Tracker &tracker, ClockSetter &setter);

    void SynchronizeClock();

    void onTimerNTP();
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
    void timeoutAction();
    void logBadReply();

    Tracker &m_tracker;
    ClockSetter &m_setter;
};
