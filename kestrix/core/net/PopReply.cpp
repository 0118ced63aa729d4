#include "PopReply.h"

#include <QList>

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
    const QList<QByteArray> parts = line.simplified().split(' ');
    bool parsed = false;
    const int count = parts.size() >= 2 ? parts.at(1).toInt(&parsed) : 0;
    if (!parsed || count < 0)
        return std::nullopt;
    return count;
}

} // namespace PopReply
