#include "CheckOptions.h"

#include "engine/CycleRunner.h"

#include <optional>

namespace {

std::optional<CheckOptions::Format> formatNamed(const QString &name)
{
    if (name == QLatin1String("text"))
        return CheckOptions::Format::Text;
    if (name == QLatin1String("json"))
        return CheckOptions::Format::Json;
    if (name == QLatin1String("openmetrics"))
        return CheckOptions::Format::OpenMetrics;
    return std::nullopt;
}

} // namespace

CheckOptions CheckOptions::parse(const QStringList &words)
{
    CheckOptions options;
    qsizetype i = 0;
    for (; i < words.size(); ++i) {
        const QString &word = words.at(i);
        if (word == QLatin1String("--")) {
            ++i;
            break;
        }
        if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
            options.help = true;
            return options;
        }
        if (word == QLatin1String("--no-log")) {
            options.writeLog = false;
            continue;
        }
        if (word == QLatin1String("--parallel") || word.startsWith(QLatin1String("--parallel="))) {
            QString count;
            if (word.size() > 10) {
                count = word.mid(11);
            } else if (++i == words.size()) {
                options.error = QStringLiteral("--parallel needs a number");
                return options;
            } else {
                count = words.at(i);
            }
            bool ok = false;
            options.parallel = count.toInt(&ok);
            if (!ok || options.parallel < 1 || options.parallel > CycleRunner::maxInFlight) {
                options.error = QStringLiteral("--parallel takes a number from 1 to %1, not \"%2\"")
                                    .arg(CycleRunner::maxInFlight)
                                    .arg(count);
                return options;
            }
            continue;
        }
        QString name;
        if (word.startsWith(QLatin1String("--format="))) {
            name = word.mid(9);
        } else if (word == QLatin1String("--format")) {
            if (++i == words.size()) {
                options.error = QStringLiteral("--format needs a value: text, json or openmetrics");
                return options;
            }
            name = words.at(i);
        } else {
            break; // the path begins
        }
        const auto format = formatNamed(name);
        if (!format) {
            options.error = QStringLiteral("unknown format \"%1\": text, json or openmetrics").arg(name);
            return options;
        }
        options.format = *format;
    }
    options.path = words.mid(i).join(QLatin1Char(' '));
    if (options.path.isEmpty())
        options.error = QStringLiteral("--check needs a list file");
    return options;
}

QString CheckOptions::usage()
{
    return QStringLiteral(
        "Usage: hollerix --check [--format=text|json|openmetrics] [--no-log] [--parallel N] [--] FILE\n"
        "Checks every target of the list file FILE once, without a window, prints one\n"
        "result per target and exits: 0 when all succeeded, 1 when any failed, 2 when\n"
        "the list could not be loaded.\n"
        "\n"
        "  --format=text         address, port or ICMP, Yes or No, split by tabs (the\n"
        "                        default)\n"
        "  --format=json         one JSON object per target per line, with the keys\n"
        "                        address, port (null for ICMP), kind (\"icmp\" or \"tcp\"),\n"
        "                        ok and rtt_ms (null for a failure)\n"
        "  --format=openmetrics  the gauges hollerix_probe_success and\n"
        "                        hollerix_probe_duration_seconds, labelled by address,\n"
        "                        port and kind, in the OpenMetrics text format, ending\n"
        "                        with # EOF (for a node-exporter textfile collector)\n"
        "  --no-log              do not write the list's log file\n"
        "  --parallel N          check up to N targets at a time (1 to 512) instead\n"
        "                        of as many as the list's setting says (\"Check N\n"
        "                        targets at a time\", 1 in a new list); results,\n"
        "                        log and exit status are still those of one\n"
        "                        target after another, in list order\n"
        "  --                    the end of the options: FILE follows\n"
        "\n"
        "The check writes the list's log file when the list says so (a log file and\n"
        "the mode On failure or Always), as a check from the window does; --no-log\n"
        "skips it. It raises no alert. All the words after the options form the one\n"
        "path.\n");
}
