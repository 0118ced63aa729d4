#include "EventLog.h"

#include "common/ByteText.h"
#include "common/ControlText.h"
#include "core/Clock.h"
#include "core/LocaleFormats.h"
#include "core/Records.h"
#include "core/TrackerState.h"
#include "feedback/LogFileOpen.h"

#include <QDir>
#include <QFile>

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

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
    // Whatever the text came from, it stays one line of the file: a server's
    // reason or a command's output cannot start a line of its own. The
    // user's 8-bit text keeps its bytes.
    line = ControlText::masked(line, ControlText::RawBytes::Keep);
    const QDateTime now = m_clock.now();
    line = stamp(now, m_clock.locale()) + QStringLiteral(": ") + line + QStringLiteral("\r\n");

    // Text from the settings file keeps its bytes (see ByteText).
    const QByteArray bytes = ByteText::encode(line);
    keepWithinLimit(bytes.size());
    QFile file;
    if (!openFile(file, false))
        return;
    if (file.write(bytes) != bytes.size())
        reportFailureOnce(file.errorString());
    file.close();
}

bool EventLog::openFile(QFile &file, bool empty)
{
    if (m_refused)
        return false;
    const LogFileOpen::Result opened = LogFileOpen::open(ByteText::encode(filePath()), empty);
    if (!opened.refusal.isEmpty()) {
        // Said once, where the user looks and on standard error; the run
        // goes on without a log rather than write through a name that is
        // not the log's own.
        m_refused = true;
        const QString message = fileName() + QLatin1Char(' ') + opened.refusal + QStringLiteral(": no log is kept");
        std::fprintf(stderr, "kestrix: %s %s: no log is kept\n", ByteText::encode(filePath()).constData(),
                     opened.refusal.toLatin1().constData());
        if (m_refusalShown)
            m_refusalShown(message);
        return false;
    }
    if (opened.fd < 0) {
        reportFailureOnce(opened.error);
        return false;
    }
    if (!file.open(opened.fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        reportFailureOnce(file.errorString());
        return false;
    }
    return true;
}

void EventLog::startupReset(const TrackerSettings &settings)
{
    if (!settings.anyLogGate())
        return;
    if (settings.LOGReset) {
        QFile file;
        openFile(file, true);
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
