#pragma once

#include <QByteArray>

#include <optional>

// What "hollerix --serve" answers at /metrics: the families of the check's
// own OpenMetrics writer (ResultFormat::openMetrics, whatever it holds), then
// the exporter's own gauges of the last cycle, each with its HELP, TYPE and
// UNIT, and one "# EOF".
namespace ExporterMetrics {

struct Cycle
{
    // Targets in the list served.
    int targets = 0;
    // The last cycle's length and the moment it ended (seconds since the
    // epoch); empty before the first cycle has ended.
    std::optional<double> durationSeconds;
    std::optional<double> endedAtSeconds;
};

// probeFamilies is the writer's whole exposition, "# EOF" included.
QByteArray exposition(const QByteArray &probeFamilies, const Cycle &cycle);

} // namespace ExporterMetrics
