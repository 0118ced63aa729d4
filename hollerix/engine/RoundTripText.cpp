#include "RoundTripText.h"

namespace {

QByteArray decimal(qint64 value, int decimals)
{
    qint64 unit = 1;
    for (int i = 0; i < decimals; ++i)
        unit *= 10;
    const bool negative = value < 0; // only a clock gone backwards
    const quint64 magnitude = negative ? quint64(-(value + 1)) + 1 : quint64(value);
    return (negative ? QByteArray("-") : QByteArray()) + QByteArray::number(magnitude / quint64(unit)) + '.'
        + QByteArray::number(magnitude % quint64(unit)).rightJustified(decimals, '0');
}

} // namespace

QByteArray RoundTripText::milliseconds(ProbeOutcome::Duration rtt)
{
    return decimal(rtt.count(), 3);
}

QByteArray RoundTripText::seconds(ProbeOutcome::Duration rtt)
{
    return decimal(rtt.count(), 6);
}
