/*
 * Reads one bounded decimal number at a given position of a reply line.
 */
#include "ProtocolNumber.h"

namespace ProtocolNumber {

std::optional<quint64> read(QByteArrayView line, qsizetype from, int maxDigits, quint64 max, qsizetype *next)
{
    if (from < 0 || from >= line.size())
        return std::nullopt;
    quint64 value = 0;
    qsizetype at = from;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
        // Stopping at maxDigits, leading zeros included, keeps value from wrapping for limits up
        // to 19; max is compared only after the loop.
        if (at - from >= maxDigits)
            return std::nullopt;
        value = value * 10 + quint64(line[at] - '0');
        ++at;
    }
    if (at == from || value > max)
        return std::nullopt;
    if (at < line.size() && !isBlank(line[at]))
        return std::nullopt;
    if (next)
        *next = at;
    return value;
}

} // namespace ProtocolNumber
