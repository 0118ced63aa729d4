#include "CheckLog.h"

#include "CItem.h"
#include "EscapedText.h"
#include "FileDescriptor.h"
#include "RoundTripText.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::tm CheckLog::localNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm result{};
    ::localtime_r(&now, &result);
    return result;
}

QByteArray CheckLog::timeStamp(const std::tm &t)
{
    const int year = ((t.tm_year + 1900) % 100 + 100) % 100;
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d/%02d %d:%02d:%02d", t.tm_mon + 1, t.tm_mday, year, t.tm_hour, t.tm_min,
                  t.tm_sec);
    return QByteArray(text);
}

QByteArray CheckLog::formatLine(const std::tm &time, const CItem &item, bool ok)
{
    QByteArray line = timeStamp(time);
    line += ok ? ", 1, \"" : ", 0, \"";
    line += EscapedText::escapeControls(item.m_strAddress);
    line += "\", ";
    line += QByteArray::number(item.m_nKind);
    line += ", ";
    // The stored port for an ICMP target, which has none of its own.
    line += QByteArray::number(item.isIcmp() ? item.m_nPort : qint32(item.probedPort()));
    return line;
}

QByteArray CheckLog::measuresFields(const CItem &item, const ProbeOutcome &outcome)
{
    QByteArray fields;
    if (item.isHttp())
        fields += ", \"" + EscapedText::escapeControls(item.checks().url) + '"';
    fields += ", \"" + RoundTripText::measures(outcome) + "\", \"";
    if (!outcome.ok)
        fields += EscapedText::escapeControls(outcome.reasonText());
    return fields + '"';
}

QByteArray CheckLog::roundTripField(const ProbeOutcome &outcome)
{
    return outcome.ok && outcome.rtt ? RoundTripText::milliseconds(*outcome.rtt) : QByteArray("-");
}

qint64 CheckLog::sizeLimitFrom(const char *kib)
{
    if (!kib)
        return DefaultSizeLimitKiB * 1024;
    bool ok = false;
    const qint64 value = QByteArray(kib).toLongLong(&ok);
    if (!ok || value < 0 || value > (qint64(1) << 40))
        return DefaultSizeLimitKiB * 1024;
    return value * 1024;
}

bool CheckLog::appendLine(const QByteArray &path, const QByteArray &line)
{
    static const qint64 limit = sizeLimitFrom(std::getenv("HOLLERIX_LOG_SIZE_LIMIT"));
    return appendLine(path, line, limit);
}

bool CheckLog::appendLine(const QByteArray &path, const QByteArray &line, qint64 limitBytes)
{
    if (path.isEmpty() || path.contains('\0'))
        return false;
    if (limitBytes > 0) {
        // One rename: every line stays whole in one of the two files.
        struct stat st {};
        if (::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0
            && st.st_size + line.size() + 2 > limitBytes)
            ::rename(path.constData(), (path + ".1").constData());
    }
    FileDescriptor fd(::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (!fd.isValid())
        return false;
    const QByteArray record = line + "\r\n";
    const char *p = record.constData();
    qint64 left = record.size();
    while (left > 0) {
        const ssize_t n = ::write(fd.get(), p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}
