#include "EventLog.h"

#include "common/ByteText.h"
#include "core/Clock.h"
#include "core/LocaleFormats.h"
#include "core/Records.h"
#include "core/TrackerState.h"

#include <QDir>
#include <QFile>

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The log holds server replies and host names: like the INI, a log the
// program creates is readable by its owner only.
constexpr QFileDevice::Permissions NewFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

EventLog::EventLog(const Clock &clock, const TrackerState &state)
    : m_clock(clock), m_state(state)
{
}

QString EventLog::filePath() const
{
    return QDir(m_state.LogDirectory).filePath(fileName());
}

QString EventLog::stamp(const QDateTime &when, const QLocale &locale)
{
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char('/')
        + locale.toString(when.time(), longTimeFormat(locale));
}

void EventLog::WriteLog(const QString &text)
{
    QString line = text;
    if (line.endsWith(QLatin1Char('\n')))
        line.chop(1);
    const QDateTime now = m_clock.now();
    line = stamp(now, m_clock.locale()) + QStringLiteral(": ") + line + QStringLiteral("\r\n");

    // Text from the settings file keeps its bytes (see ByteText).
    const QByteArray bytes = ByteText::encode(line);
    keepWithinLimit(bytes.size());
    QFile file(filePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, NewFilePermissions)) {
        reportFailureOnce(file.errorString());
        return;
    }
    if (file.write(bytes) != bytes.size())
        reportFailureOnce(file.errorString());
    file.close();
}

void EventLog::startupReset(const TrackerSettings &settings)
{
    if (!settings.anyLogGate())
        return;
    if (settings.LOGReset) {
        QFile file(filePath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, NewFilePermissions))
            reportFailureOnce(file.errorString());
    }
    WriteLog(QStringLiteral("Kestrix started"));
}

void EventLog::exitLine(const TrackerSettings &settings)
{
    if (settings.anyLogGate())
        WriteLog(QStringLiteral("Kestrix exit"));
}

void EventLog::keepWithinLimit(qint64 adding)
{
    if (!m_settings || m_settings->LogSizeLimit <= 0)
        return;
    const qint64 limit = qint64(m_settings->LogSizeLimit) * 1024;
    const QString path = filePath();
    const qint64 size = QFileInfo(path).size();
    // A file that is empty, or a line longer than the limit, stays: there is
    // nothing to move, or the line must be written somewhere.
    if (size == 0 || size + adding <= limit)
        return;
    // One rename: a reader sees the whole old file under either name, and
    // a crash at any moment leaves every line in one of the two files.
    if (::rename(QFile::encodeName(path).constData(),
                 QFile::encodeName(QDir(m_state.LogDirectory).filePath(previousFileName())).constData())
        != 0)
        reportFailureOnce(QString::fromLocal8Bit(std::strerror(errno)));
}

void EventLog::reportFailureOnce(const QString &reason)
{
    // Said once on standard error, so a log that cannot be written is not
    // silent, without repeating it for every line.
    if (m_failureReported)
        return;
    m_failureReported = true;
    std::fprintf(stderr, "kestrix: cannot write the event log %s: %s\n", qPrintable(filePath()),
                 qPrintable(reason));
}
