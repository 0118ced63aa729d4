#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The options of "hollerix --check": the words after "--check", options
// first, then what to check. "--" ends the options; the first word that is no
// option begins what to check:
// - the remaining words joined by blanks, when they name an existing file,
//   or when one of them is neither a file nor "-" nor a target: one list
//   file's path, as the window's path is;
// - otherwise each word in turn: an existing file is a list file, "-" the
//   list as text (ListText) on standard input, "icmp:HOST" an echo and
//   "tcp:HOST:PORT" (or "tcp:[IPv6]:PORT") a connect.
struct CheckOptions
{
    struct Source
    {
        enum class Kind { ListFile, StandardInput, Target };
        Kind kind = Kind::ListFile;
        QString path;        // ListFile
        qint32 targetKind = 0; // Target: CItem::kindIcmp or kindConnect
        QByteArray address;  // Target
        qint32 port = 80;    // Target
    };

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
    // How long each probe waits for its answer (--timeout SECONDS), in
    // milliseconds; 0 without it: 10 s for an echo, the system's own
    // time-out for a connect.
    int timeoutMs = 0;
    // The one list file, when that is what is checked; sources says what is.
    QString path;
    std::vector<Source> sources;
    bool help = false;
    // Not empty when the words are wrong; then nothing is checked.
    QString error;

    static CheckOptions parse(const QStringList &words);
    // "icmp:HOST" or "tcp:HOST:PORT" as a target; false when word is none.
    static bool parseTarget(const QString &word, Source &target);
    // What --check --help prints.
    static QString usage();
};
