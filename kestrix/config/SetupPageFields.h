#pragma once

#include "core/DnsNameProfile.h"
#include "core/Records.h"

#include <QString>

// What the four pages of the setup dialog hold, as their controls hold it.
// Check boxes and text boxes hold the record's own value, so they sit in
// copies of the records; a number box holds its raw text and a list its
// index (-1 when nothing is selected), as below. The copies' numbers are
// not shown.
struct SetupPageFields
{
    // "Options" and "Time"
    TrackerSettings settings;
    int StartupState = 0;
    QString LogSizeLimit; // KiB
    int PublicAddress = 0; // 0 Off, 1 STUN, 2 HTTP
    QString PublicAddressInterval;
    QString UTCoffset;

    // "Connection", link CurrentLink
    int CurrentLink = 1;
    LinkProfile link;
    QString RetryCount;

    // "e-mail", mailbox POPCurrentBox (always the same slot as CurrentLink)
    int POPCurrentBox = 1;
    MailboxProfile mailbox;

    // "DNS", the name of slot CurrentLink
    DnsNameProfile dnsName;
    QString DnsTTL;
};
