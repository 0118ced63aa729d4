#pragma once

#include <QString>
#include <QStringList>

// The options of "hollerix --check": the words after "--check", options
// first, then the list file's path, which is all the remaining words joined
// by blanks, as the window's path is. "--" ends the options; the first word
// that is no option begins the path.
struct CheckOptions
{
    enum class Format {
        Text,        // address, port or ICMP, Yes or No, split by tabs
        Json,        // one JSON object per target per line
        OpenMetrics, // the OpenMetrics text format, ending with # EOF
    };

    Format format = Format::Text;
    // The list's log file is written as its settings say, unless --no-log.
    bool writeLog = true;
    // Targets checked at a time (--parallel N, 1 to CycleRunner::
    // maxInFlight); 0, without --parallel, takes the list's setting. The
    // output is in list order whatever it is.
    int parallel = 0;
    QString path;
    bool help = false;
    // Not empty when the words are wrong; then nothing is checked.
    QString error;

    static CheckOptions parse(const QStringList &words);
    // What --check --help prints.
    static QString usage();
};
