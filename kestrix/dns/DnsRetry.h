#pragma once

#include "core/DnsNameClient.h"

#include <QtGlobal>

// When a name whose update failed is tried again. Providers block clients
// that ask too often, so every failure waits, and the waits grow: no
// answer or a refused connection 1 minute, doubling up to 30; server
// trouble (dnserr, 911) 30 minutes, doubling up to a day. A refusal of the
// account or the name is not retried until its settings change.
namespace DnsRetry {

constexpr qint64 Minute = 60 * 1000;

// The wait before the next try after failures failed tries in a row
// (1 for the first); -1: no retry.
qint64 delayMs(DnsNameOutcome::Kind kind, int failures);

} // namespace DnsRetry
