#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The words after "hollerix --serve": options first, then [ADDRESS:]PORT,
// then the list file's path (the remaining words joined by blanks, as the
// window's path is).
//   --interval SECONDS   the time between cycles instead of the list's period
//   --web-config FILE    basic authentication and TLS (WebConfig)
// ADDRESS is an IPv4 address, an IPv6 address in brackets or a host name;
// without it the exporter listens on 127.0.0.1 only, with an empty one
// (":PORT") on every address.
struct ServeOptions
{
    QByteArray host = "127.0.0.1";
    quint16 port = 0;
    // 0: the list's own period.
    int intervalSeconds = 0;
    QString webConfig;
    QString listPath;
    bool help = false;
    // Not empty when the words are wrong.
    QString error;

    static ServeOptions parse(const QStringList &words);
    // What --serve --help prints.
    static QString usage();

    // The longest --interval: the window's longest period.
    static constexpr int maximumIntervalSeconds = 100000 * 60;
};
