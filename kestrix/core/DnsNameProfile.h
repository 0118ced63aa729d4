#pragma once

#include <QString>

// A DNS name Kestrix keeps on the machine's address (slots 1 to 5). Kept as
// the file has it; the DNS names feature reads the choices.
struct DnsNameProfile
{
    QString Protocol = QStringLiteral("dyndns2"); // "dyndns2" or "rfc2136"
    QString Server;
    QString Name;                                 // dyndns2: names of one account, comma-separated
    QString Families = QStringLiteral("A,AAAA");  // "A", "AAAA" or both
    QString Login;
    QString Password;                             // dyndns2: the password; rfc2136: the TSIG secret
    QString Zone;
    QString KeyName;
    QString KeyAlgorithm = QStringLiteral("hmac-sha256");
    qint32 TTL = 300;
    QString MyIP = QStringLiteral("combined");    // dyndns2: "combined", "separate" or "per-family"

    // A slot without a name keeps nothing.
    bool isSet() const { return !Name.trimmed().isEmpty(); }
};
