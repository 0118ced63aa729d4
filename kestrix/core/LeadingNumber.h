#pragma once

#include <QString>

#include <optional>

// Numbers typed into boxes and stored in the settings file are read as the
// number at the start of the text: leading blanks, an optional sign, digits,
// an optional fraction. Anything else ends the number; no number reads as 0.
double leadingNumber(const QString &text);

// Rounds to the nearest whole number, halves to the even neighbour, and
// gives nothing when the result does not fit [minimum, maximum].
std::optional<qint64> roundedInRange(double value, qint64 minimum, qint64 maximum);
