#include "PopReply.h"

#include "ProtocolNumber.h"

#include <limits>

namespace PopReply {

Status status(const QByteArray &line)
{
    if (line.startsWith("+OK"))
        return Status::Ok;
    if (line.startsWith("-ERR"))
        return Status::Err;
    return Status::Malformed;
}

std::optional<int> statCount(const QByteArray &line)
{
    // "+OK", blanks, the count, then a blank or the end.
    if (!line.startsWith("+OK"))
        return std::nullopt;
    qsizetype at = 3;
    if (at >= line.size() || !ProtocolNumber::isBlank(line[at]))
        return std::nullopt;
    while (at < line.size() && ProtocolNumber::isBlank(line[at]))
        ++at;
    const auto count = ProtocolNumber::read(line, at, MaxCountDigits, quint64(std::numeric_limits<int>::max()));
    if (!count)
        return std::nullopt;
    return int(*count);
}

} // namespace PopReply
