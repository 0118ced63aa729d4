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

// What a check of several echoes or of an HTTP(S) answer measured, for
// people: "4 sent, 2 received, 50% loss, rtt 0.041/0.052/0.060 ms, jitter
// 0.010 ms", "status 200, certificate 40 days". Empty without measures.
QByteArray measures(const ProbeOutcome &outcome);
// The loss as a percentage, as few decimals as it needs: "50%", "33.3%".
QByteArray lossPercent(const ProbeMeasures &measures);

} // namespace RoundTripText
