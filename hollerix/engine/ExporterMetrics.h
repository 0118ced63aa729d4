#pragma once

#include "ResultFormat.h"

#include <QByteArray>

#include <functional>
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

// The writer's exposition of count results (result(i) gives the i-th),
// byte for byte as ResultFormat::openMetrics of them all would write it,
// made from slices of chunk results at a time so that what the writer holds
// while it writes (a copy of each result, each family's text, the label
// sets seen) is a slice's and not the whole list's. Each family is gathered
// in a pass of its own over the slices; a target whose labels an earlier
// slice has already given gives no sample, as the writer does within one.
using ResultAt = std::function<ResultFormat::Results::value_type(size_t index)>;
QByteArray probeFamilies(size_t count, const ResultAt &result, size_t chunk = 512);

// probeFamilies is the writer's whole exposition, "# EOF" included; the
// exporter's gauges are written into it, so that a large exposition is not
// copied.
QByteArray exposition(QByteArray probeFamilies, const Cycle &cycle);

} // namespace ExporterMetrics
