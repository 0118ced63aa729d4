#include "CheckLog.h"

#include "CItem.h"
#include "EscapedText.h"
#include "FileDescriptor.h"
#include "RoundTripText.h"

#include <cerrno>
#include <fcntl.h>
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

QByteArray CheckLog::roundTripField(const ProbeOutcome &outcome)
{
    return outcome.ok && outcome.rtt ? RoundTripText::milliseconds(*outcome.rtt) : QByteArray("-");
}

bool CheckLog::appendLine(const QByteArray &path, const QByteArray &line)
{
    if (path.isEmpty() || path.contains('\0'))
        return false;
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
