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

QByteArray RoundTripText::lossPercent(const ProbeMeasures &measures)
{
    return QByteArray::number(measures.loss() * 100, 'g', 3) + '%';
}

QByteArray RoundTripText::measures(const ProbeOutcome &outcome)
{
    if (!outcome.measures)
        return {};
    const ProbeMeasures &m = *outcome.measures;
    QByteArray text;
    if (m.sent > 0) {
        text = QByteArray::number(m.sent) + " sent, " + QByteArray::number(m.received) + " received, "
            + lossPercent(m) + " loss";
        if (m.rttMin)
            text += ", rtt " + milliseconds(*m.rttMin) + '/' + milliseconds(*m.rttMedian) + '/'
                + milliseconds(*m.rttMax) + " ms";
        if (m.jitter)
            text += ", jitter " + milliseconds(*m.jitter) + " ms";
        return text;
    }
    text = m.httpStatus > 0 ? "status " + QByteArray::number(m.httpStatus) : QByteArray("no status");
    if (m.certificateDays)
        text += ", certificate " + QByteArray::number(*m.certificateDays) + " days";
    return text;
}
