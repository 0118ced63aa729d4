#include "ExporterMetrics.h"

namespace {

constexpr char endOfExposition[] = "# EOF\n";

void appendGauge(QByteArray &out, const char *name, const char *help, const char *unit,
                 const std::optional<QByteArray> &value)
{
    out += QByteArray("# HELP ") + name + ' ' + help + '\n';
    out += QByteArray("# TYPE ") + name + " gauge\n";
    if (unit)
        out += QByteArray("# UNIT ") + name + ' ' + unit + '\n';
    if (value)
        out += QByteArray(name) + ' ' + *value + '\n';
}

std::optional<QByteArray> seconds(const std::optional<double> &value, int decimals)
{
    if (!value)
        return std::nullopt;
    return QByteArray::number(*value, 'f', decimals);
}

} // namespace

QByteArray ExporterMetrics::exposition(const QByteArray &probeFamilies, const Cycle &cycle)
{
    QByteArray out = probeFamilies;
    if (out.endsWith(endOfExposition))
        out.chop(qsizetype(sizeof endOfExposition - 1));
    out.reserve(out.size() + 640);
    appendGauge(out, "hollerix_cycle_duration_seconds", "How long the last check cycle over the list took.",
                "seconds", seconds(cycle.durationSeconds, 6));
    appendGauge(out, "hollerix_targets", "Targets in the list checked.", nullptr,
                QByteArray::number(cycle.targets));
    appendGauge(out, "hollerix_last_cycle_timestamp_seconds", "When the last check cycle ended, in Unix time.",
                "seconds", seconds(cycle.endedAtSeconds, 3));
    return out + endOfExposition;
}
