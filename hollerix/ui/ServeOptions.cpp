#include "ServeOptions.h"

#include "engine/HostResolver.h"

namespace {

// The value of "--name VALUE" or "--name=VALUE" at words[i]; false when the
// word is another one. A missing value is said in error.
bool optionValue(const QStringList &words, qsizetype &i, const QString &name, QString &value, QString &error)
{
    const QString &word = words.at(i);
    if (word.startsWith(name + QLatin1Char('='))) {
        value = word.mid(name.size() + 1);
        return true;
    }
    if (word != name)
        return false;
    if (++i == words.size()) {
        error = QStringLiteral("%1 needs a value").arg(name);
        return true;
    }
    value = words.at(i);
    return true;
}

} // namespace

ServeOptions ServeOptions::parse(const QStringList &words)
{
    ServeOptions options;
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
        QString value;
        if (optionValue(words, i, QStringLiteral("--interval"), value, options.error)) {
            if (!options.error.isEmpty())
                return options;
            bool ok = false;
            options.intervalSeconds = value.toInt(&ok);
            if (!ok || options.intervalSeconds < 1 || options.intervalSeconds > maximumIntervalSeconds) {
                options.error = QStringLiteral("--interval takes whole seconds from 1 to %1, not \"%2\"")
                                    .arg(maximumIntervalSeconds)
                                    .arg(value);
                return options;
            }
            continue;
        }
        if (optionValue(words, i, QStringLiteral("--web-config"), value, options.error)) {
            if (!options.error.isEmpty())
                return options;
            if (value.isEmpty()) {
                options.error = QStringLiteral("--web-config needs a file");
                return options;
            }
            options.webConfig = value;
            continue;
        }
        if (word.startsWith(QLatin1String("--"))) {
            options.error = QStringLiteral("unknown option %1").arg(word);
            return options;
        }
        break;
    }
    if (i >= words.size()) {
        options.error = QStringLiteral("--serve needs [ADDRESS:]PORT and a list file");
        return options;
    }
    const QByteArray listen = words.at(i++).toLocal8Bit();
    bool ok = false;
    const int bare = listen.toInt(&ok);
    if (ok) {
        if (bare < 0 || bare > 65535) {
            options.error = QStringLiteral("no such port \"%1\"").arg(QString::fromLocal8Bit(listen));
            return options;
        }
        options.port = quint16(bare);
    } else {
        const HostResolver::HostAndPort split = HostResolver::splitHostPort(listen);
        if (!split.port && !listen.startsWith(':')) {
            options.error = QStringLiteral("\"%1\" is no [ADDRESS:]PORT").arg(QString::fromLocal8Bit(listen));
            return options;
        }
        const qsizetype colon = listen.lastIndexOf(':');
        const int port = listen.mid(colon + 1).toInt(&ok);
        if (!ok || port < 0 || port > 65535) {
            options.error = QStringLiteral("\"%1\" is no [ADDRESS:]PORT").arg(QString::fromLocal8Bit(listen));
            return options;
        }
        options.port = quint16(port);
        options.host = colon == 0 ? QByteArray() : split.host;
    }
    options.listPath = words.mid(i).join(QLatin1Char(' '));
    if (options.listPath.isEmpty())
        options.error = QStringLiteral("--serve needs a list file after [ADDRESS:]PORT");
    return options;
}

QString ServeOptions::usage()
{
    return QStringLiteral(
        "Usage: hollerix --serve [--interval SECONDS] [--web-config FILE] [ADDRESS:]PORT FILE\n"
        "Runs without a window as a Prometheus exporter: checks every target of the\n"
        "list at the start and then every period, raises the list's alerts (the\n"
        "command and the sound, no message box) and writes its log as the window\n"
        "does, and answers over HTTP:\n"
        "\n"
        "  /metrics   the last cycle's results in the OpenMetrics text format (the\n"
        "             families of --check --format=openmetrics) and the gauges\n"
        "             hollerix_cycle_duration_seconds, hollerix_targets and\n"
        "             hollerix_last_cycle_timestamp_seconds\n"
        "  /probe?address=A&port=P&kind=K   checks that target of the list now\n"
        "             (kind icmp, tcp or http; port empty or left out for icmp,\n"
        "             the URL as the address for http); counts\n"
        "             toward no alert\n"
        "  /          a short page naming both\n"
        "\n"
        "  [ADDRESS:]PORT       where to listen: 127.0.0.1 without ADDRESS, every\n"
        "                       address with an empty one (:PORT), [::1]:PORT for IPv6\n"
        "  --interval SECONDS   seconds between the end of a cycle and the next\n"
        "                       instead of the list's period in minutes\n"
        "  --web-config FILE    basic authentication (users and bcrypt hashes) and\n"
        "                       TLS (certificate and key files), in the web\n"
        "                       configuration format of the Prometheus exporters\n"
        "\n"
        "SIGTERM or SIGINT stops it; exit status 0 then, 2 when the list could not\n"
        "be loaded, the web configuration is wrong or the address cannot be used.\n");
}
