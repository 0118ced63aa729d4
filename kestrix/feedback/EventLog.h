#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <functional>

class QFile;

class Clock;
struct TrackerSettings;
struct TrackerState;

// The event log "Kestrix.LOG": one stamped line per event, opened,
// appended to and closed for every line so other programs may read it at
// any time. Category gates are tested by the callers. Only a regular file
// is taken, private to its owner (LogFileOpen).
class EventLog
{
public:
    EventLog(const Clock &clock, const TrackerState &state);

    static QString fileName() { return QStringLiteral("Kestrix.LOG"); }
    QString filePath() const;

    // Appends "date/time: text" + CR LF. One trailing line feed of text is
    // dropped; every other control character of text is written as "?"
    // (ControlText), raw 8-bit bytes as they are. A line that cannot be
    // written is lost; the caller goes on.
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

    // Called once with the message when the name Kestrix.LOG is refused
    // (a FIFO, a directory, a link to a file of another user): the log is
    // not written for the rest of the run.
    void setRefusalShown(std::function<void(const QString &)> show) { m_refusalShown = std::move(show); }
    bool isRefused() const { return m_refused; }

    // The stamp: the locale's short date, "/", its long time without a
    // time-zone suffix.
    static QString stamp(const QDateTime &when, const QLocale &locale);

private:
    bool openFile(QFile &file, bool empty);
    void reportFailureOnce(const QString &reason);
    void keepWithinLimit(qint64 adding);

    const Clock &m_clock;
    const TrackerState &m_state;
    const TrackerSettings *m_settings = nullptr;
    bool m_failureReported = false;
    bool m_refused = false;
    std::function<void(const QString &)> m_refusalShown;
};
