#include "CheckOptions.h"

#include "engine/CItem.h"
#include "engine/CycleRunner.h"
#include "engine/HostResolver.h"

#include <QFileInfo>

#include <cmath>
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

// The most --timeout takes: an hour.
constexpr double maximumTimeoutSeconds = 3600;

} // namespace

bool CheckOptions::parseTarget(const QString &word, Source &target)
{
    const bool icmp = word.startsWith(QLatin1String("icmp:"));
    if (!icmp && !word.startsWith(QLatin1String("tcp:")))
        return false;
    const QByteArray rest = word.mid(icmp ? 5 : 4).toLocal8Bit();
    if (rest.isEmpty())
        return false;
    target.kind = Source::Kind::Target;
    target.targetKind = icmp ? CItem::kindIcmp : CItem::kindConnect;
    target.port = 80;
    if (icmp) {
        // "icmp:[::1]" as well as "icmp:::1".
        target.address = rest.startsWith('[') && rest.endsWith(']') ? rest.mid(1, rest.size() - 2) : rest;
        return !target.address.isEmpty();
    }
    const HostResolver::HostAndPort split = HostResolver::splitHostPort(rest);
    if (!split.port || split.host.isEmpty())
        return false;
    target.address = split.host;
    target.port = *split.port;
    return true;
}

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
        if (word == QLatin1String("--timeout") || word.startsWith(QLatin1String("--timeout="))) {
            QString seconds;
            if (word.size() > 9) {
                seconds = word.mid(10);
            } else if (++i == words.size()) {
                options.error = QStringLiteral("--timeout needs a number of seconds");
                return options;
            } else {
                seconds = words.at(i);
            }
            bool ok = false;
            const double value = seconds.toDouble(&ok);
            if (!ok || !std::isfinite(value) || value <= 0 || value > maximumTimeoutSeconds
                || std::lround(value * 1000) < 1) {
                options.error = QStringLiteral("--timeout takes seconds above 0, at most %1, not \"%2\"")
                                    .arg(maximumTimeoutSeconds)
                                    .arg(seconds);
                return options;
            }
            options.timeoutMs = int(std::lround(value * 1000));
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
    const QStringList rest = words.mid(i);
    const QString joined = rest.join(QLatin1Char(' '));
    if (joined.isEmpty()) {
        options.error = QStringLiteral("--check needs a list file or targets");
        return options;
    }
    // One path, as it always was, unless every word is something of its own.
    std::vector<Source> sources;
    bool eachWord = rest.size() > 1 || !QFileInfo::exists(joined);
    for (const QString &word : rest) {
        if (!eachWord)
            break;
        Source source;
        if (QFileInfo::exists(word)) {
            source.path = word;
        } else if (word == QLatin1String("-")) {
            source.kind = Source::Kind::StandardInput;
        } else if (!parseTarget(word, source)) {
            eachWord = false;
            break;
        }
        sources.push_back(source);
    }
    if (!eachWord || QFileInfo::exists(joined)) {
        sources.clear();
        Source list;
        list.path = joined;
        sources.push_back(list);
    }
    if (sources.size() == 1 && sources.front().kind == Source::Kind::ListFile)
        options.path = sources.front().path;
    options.sources = std::move(sources);
    return options;
}

QString CheckOptions::usage()
{
    return QStringLiteral(
        "Usage: hollerix --check [--format=text|json|openmetrics] [--no-log] [--parallel N]\n"
        "                        [--timeout SECONDS] [--] FILE | TARGET... | -\n"
        "Checks every target once, without a window, prints one result per target and\n"
        "exits: 0 when all succeeded, 1 when any failed, 2 when a list could not be\n"
        "loaded or a check could not be made here (out of descriptors, say).\n"
        "\n"
        "What to check: a list file FILE; or, one word each, list files, targets\n"
        "icmp:HOST, tcp:HOST:PORT (tcp:[IPv6 address]:PORT), and - for a list as text\n"
        "(the form of hollerix --export) on standard input.\n"
        "\n"
        "  --format=text         address, port or ICMP, Yes or No, split by tabs, and\n"
        "                        for a failure a fourth field, its reason (the\n"
        "                        default); a check that could not be made here says\n"
        "                        Error and local-error\n"
        "  --format=json         one JSON object per target per line, with the keys\n"
        "                        address, port (null for ICMP), kind (\"icmp\", \"tcp\"\n"
        "                        or \"http\"), ok, rtt_ms (null for a failure) and\n"
        "                        reason (null for a success); HTTP(S) targets and\n"
        "                        ICMP targets of several echoes add status, loss,\n"
        "                        rtt_min_ms, rtt_median_ms, rtt_max_ms and cert_days\n"
        "  --format=openmetrics  the gauges hollerix_probe_success and\n"
        "                        hollerix_probe_duration_seconds (and, for those\n"
        "                        targets, hollerix_probe_http_status_code,\n"
        "                        hollerix_probe_loss_ratio and\n"
        "                        hollerix_probe_ssl_earliest_cert_expiry), labelled by\n"
        "                        address, port and kind, in the OpenMetrics text\n"
        "                        format, ending with # EOF (for a node-exporter\n"
        "                        textfile collector)\n"
        "  --no-log              do not write the list's log file\n"
        "  --parallel N          check up to N targets at a time (1 to 512) instead\n"
        "                        of as many as the list's setting says (\"Check N\n"
        "                        targets at a time\", 1 in a new list); results,\n"
        "                        log and exit status are still those of one\n"
        "                        target after another, in list order\n"
        "  --timeout SECONDS     wait at most this long for each answer (decimals\n"
        "                        allowed) instead of 10 s for an echo and the\n"
        "                        system's time-out for a connect\n"
        "  --                    the end of the options: what to check follows\n"
        "\n"
        "Reasons: timeout, unreachable, refused, no-such-name, local-error.\n"
        "The check writes the list's log file when the list says so (a log file and\n"
        "the mode On failure or Always), as a check from the window does; --no-log\n"
        "skips it. Targets from several sources, or from the command line, are\n"
        "written to no log. It raises no alert. When all the words after the options\n"
        "together name a file, they form its one path.\n");
}
