#include "ExporterMetrics.h"

#include <QByteArrayView>
#include <QHash>
#include <QList>

#include <algorithm>

#include <unordered_set>
#include <utility>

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

// One family of the writer's text: its HELP, TYPE and UNIT lines, then its
// samples.
struct Family
{
    QByteArrayView header;
    QList<QByteArrayView> samples;
};

// The writer's text as families, in its order; false when it is not of the
// form the writer gives (a sample before any HELP line).
bool splitFamilies(const QByteArray &text, std::vector<Family> &families)
{
    families.clear();
    qsizetype at = 0;
    qsizetype headerStart = -1;
    while (at < text.size()) {
        qsizetype end = text.indexOf('\n', at);
        end = end < 0 ? text.size() : end + 1;
        const QByteArrayView line(text.constData() + at, end - at);
        if (line.startsWith("# HELP ")) {
            families.push_back({});
            headerStart = at;
            families.back().header = QByteArrayView(text.constData() + at, end - at);
        } else if (line.startsWith("# EOF")) {
            break;
        } else if (line.startsWith("# ")) {
            if (families.empty() || !families.back().samples.isEmpty())
                return false;
            families.back().header = QByteArrayView(text.constData() + headerStart, end - headerStart);
        } else if (!line.isEmpty()) {
            if (families.empty())
                return false;
            families.back().samples.append(line);
        }
        at = end;
    }
    return true;
}

// The label set of a sample line ("{...}", quotes and escapes in its values
// minded), or the empty view for a sample without labels.
QByteArrayView labelSet(QByteArrayView sample)
{
    const qsizetype open = sample.indexOf('{');
    const qsizetype blank = sample.indexOf(' ');
    if (open < 0 || (blank >= 0 && blank < open))
        return {};
    bool quoted = false;
    for (qsizetype i = open + 1; i < sample.size(); ++i) {
        const char c = sample[i];
        if (quoted && c == '\\')
            ++i;
        else if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == '}')
            return sample.sliced(open, i - open + 1);
    }
    return sample.sliced(open);
}

size_t hashOf(QByteArrayView labels)
{
    return qHash(labels, size_t(0x9e3779b97f4a7c15ULL));
}

} // namespace

QByteArray ExporterMetrics::probeFamilies(size_t count, const ResultAt &result, size_t chunk)
{
    chunk = std::max<size_t>(chunk, 1);
    const auto render = [&](size_t first, size_t size) {
        ResultFormat::Results slice;
        const size_t last = std::min(count, first + size);
        slice.reserve(last - first);
        for (size_t i = first; i < last; ++i)
            slice.push_back(result(i));
        return ResultFormat::openMetrics(slice);
    };
    // A text of another form than the one taken apart here: the writer's
    // own, whole.
    const auto whole = [&] { return render(0, count); };
    if (count <= chunk)
        return whole();

    // The families and their headers, from the first slice.
    const QByteArray first = render(0, chunk);
    std::vector<Family> layout;
    if (!splitFamilies(first, layout))
        return whole();

    // The whole text at once, about as long as the first slice's times the
    // slices, and a little more: grown piece by piece it would leave the
    // pieces behind in the heap.
    QByteArray out;
    out.reserve(qsizetype(size_t(first.size()) * ((count + chunk - 1) / chunk) + size_t(first.size()) / 4 + 4096));
    std::vector<Family> families;
    for (size_t f = 0; f < layout.size(); ++f) {
        out += layout[f].header.toByteArray();
        // The label sets (by a 64-bit hash) the slices before this one gave,
        // in any family.
        std::unordered_set<size_t> earlier;
        for (size_t start = 0; start < count; start += chunk) {
            const QByteArray text = start == 0 ? first : render(start, chunk);
            if (!splitFamilies(text, families) || families.size() != layout.size()
                || families[f].header != layout[f].header)
                return whole();
            for (const QByteArrayView sample : std::as_const(families[f].samples)) {
                if (start == 0 || !earlier.count(hashOf(labelSet(sample))))
                    out.append(sample.data(), sample.size());
            }
            for (const Family &family : families) {
                for (const QByteArrayView sample : family.samples)
                    earlier.insert(hashOf(labelSet(sample)));
            }
        }
    }
    out += "# EOF\n";
    return out;
}

QByteArray ExporterMetrics::exposition(QByteArray probeFamilies, const Cycle &cycle)
{
    QByteArray out = std::move(probeFamilies);
    if (out.endsWith(endOfExposition))
        out.chop(qsizetype(sizeof endOfExposition - 1));
    appendGauge(out, "hollerix_cycle_duration_seconds", "How long the last check cycle over the list took.",
                "seconds", seconds(cycle.durationSeconds, 6));
    appendGauge(out, "hollerix_targets", "Targets in the list checked.", nullptr,
                QByteArray::number(cycle.targets));
    appendGauge(out, "hollerix_last_cycle_timestamp_seconds", "When the last check cycle ended, in Unix time.",
                "seconds", seconds(cycle.endedAtSeconds, 3));
    out += endOfExposition;
    return out;
}
