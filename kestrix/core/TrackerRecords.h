#pragma once

#include "DnsNameProfile.h"
#include "Records.h"
#include "TrackerState.h"

// What the tracker works on: the settings, the links, the mailboxes, the
// DNS names and
// the run-time state every feature reads. Whoever makes the tracker owns
// them, hands them in and keeps them for as long as the tracker lives.
struct TrackerRecords
{
    TrackerSettings settings;
    SlotTable<LinkProfile> links;
    SlotTable<MailboxProfile> mailboxes;
    SlotTable<DnsNameProfile> dnsNames;
    TrackerState state;
};
