#pragma once

#include "Records.h"

#include <QString>

class Clock;

// Messages waiting over the active mailboxes.
int TotalMessageCount(const SlotTable<MailboxProfile> &mailboxes);
// "NO Mail at <time>" or "Mail " and one item per slot: the count of an
// active mailbox, a backquote for an inactive one.
QString MailSummaryText(const SlotTable<MailboxProfile> &mailboxes, const Clock &clock);

// The shortest interval between timed mail checks, in minutes: a positive
// interval below it is raised to it.
constexpr double ShortestMailInterval = 0.1;
// What the interval box takes, for its tooltip and the setup dialog.
QString mailIntervalHint();
