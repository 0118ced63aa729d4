#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

class Clock;
struct TrackerSettings;
struct TrackerState;

// The event log "Kestrix.LOG": one stamped line per event, opened,
// appended to and closed for every line so other programs may read it at
// any time. Category gates are tested by the callers.
class EventLog
{
public:
    EventLog(const Clock &clock, const TrackerState &state);

    static QString fileName() { return QStringLiteral("Kestrix.LOG"); }
    QString filePath() const;

    // Appends "date/time: text" + CR LF. One trailing line feed of text is
    // dropped. A line that cannot be written is lost; the caller goes on.
    void WriteLog(const QString &text);

    // Start-up: with any gate on, empties the file when LOGReset asks, then
    // writes "Kestrix started". With all gates off the file is not touched.
    void startupReset(const TrackerSettings &settings);
    // Exit: "Kestrix exit" when any gate is on.
    void exitLine(const TrackerSettings &settings);

    // The settings whose LogSizeLimit (KiB, 0: none) bounds the file: a line
    // that would take it past the limit first moves it to Kestrix.LOG.1,
    // replacing the one before, and starts a new file. Without settings, or
    // with the limit 0, the file only grows, as it always has.
    void setSettings(const TrackerSettings *settings) { m_settings = settings; }
    static QString previousFileName() { return fileName() + QStringLiteral(".1"); }

    // The stamp: the locale's short date, "/", its long time without a
    // time-zone suffix.
    static QString stamp(const QDateTime &when, const QLocale &locale);

private:
    void reportFailureOnce(const QString &reason);
    void keepWithinLimit(qint64 adding);

    const Clock &m_clock;
    const TrackerState &m_state;
    const TrackerSettings *m_settings = nullptr;
    bool m_failureReported = false;
};
