#pragma once

#include "ProbeOutcome.h"

#include <QByteArray>

// A round-trip time as decimal text, exact from its microseconds (no
// floating point on the way, so every output shows the same digits).
namespace RoundTripText {

// "0.042", "1523.417": milliseconds with three decimals.
QByteArray milliseconds(ProbeOutcome::Duration rtt);
// "0.000042": seconds with six decimals.
QByteArray seconds(ProbeOutcome::Duration rtt);

} // namespace RoundTripText
