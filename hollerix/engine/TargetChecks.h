#pragma once

#include <QByteArray>
#include <QtGlobal>

// What a target checks beyond the list file's kind, address and port: the
// HTTP(S) target's URL and its conditions, and the echoes of an ICMP target.
// A target whose checks all have their defaults is the original kind, and
// its list file is written without them (TargetBlock).
struct TargetChecks
{
    // Not empty: an HTTP(S) target. Its list object holds a connect to the
    // URL's host and port, so that readers of the original format see one.
    QByteArray url;
    // The allowed statuses: numbers and ranges separated by commas
    // ("200-399", "200,301-302"). Redirects are followed first.
    QByteArray statuses = "200-399";
    // Not empty: the first MiB of the body must contain it, or with
    // keywordAbsent set must not.
    QByteArray keyword;
    qint32 keywordAbsent = 0;
    // Milliseconds the whole answer may take; 0: the program's time-out.
    qint32 timeLimitMs = 0;
    // HTTPS: the certificate must verify, and expire more than
    // certificateDays days from now.
    qint32 verifyCertificate = 1;
    qint32 certificateDays = 14;
    // Not empty: a file of PEM certificates trusted instead of the system's
    // (a private CA's).
    QByteArray caFile;

    // ICMP: echoes a check sends, this many milliseconds apart.
    qint32 echoCount = 1;
    qint32 echoSpacingMs = 1000;
    // The most loss in percent the check passes with; -1: at least one reply.
    qint32 maxLossPercent = -1;
    // Above 0: the median round-trip time must stay under it.
    qint32 maxMedianMs = 0;

    bool isHttp() const { return !url.isEmpty(); }
    bool isDefault() const { return *this == TargetChecks(); }
    // Whether an ICMP check reports loss and the round-trip spread.
    bool measuresEchoes() const { return echoCount > 1 || maxLossPercent >= 0 || maxMedianMs > 0; }

    friend bool operator==(const TargetChecks &a, const TargetChecks &b)
    {
        return a.url == b.url && a.statuses == b.statuses && a.keyword == b.keyword
            && a.keywordAbsent == b.keywordAbsent && a.timeLimitMs == b.timeLimitMs
            && a.verifyCertificate == b.verifyCertificate && a.certificateDays == b.certificateDays
            && a.caFile == b.caFile
            && a.echoCount == b.echoCount && a.echoSpacingMs == b.echoSpacingMs
            && a.maxLossPercent == b.maxLossPercent && a.maxMedianMs == b.maxMedianMs;
    }
    friend bool operator!=(const TargetChecks &a, const TargetChecks &b) { return !(a == b); }
};
