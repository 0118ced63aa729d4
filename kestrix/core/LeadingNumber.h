#pragma once

#include <QString>

#include <cmath>
#include <limits>
#include <optional>

// The number a text starts with, in the plain decimal form the settings
// file and the boxes are written in: leading blanks (space, tab, CR, LF), an
// optional sign, decimal digits and an optional fraction after a dot.
// Anything else ends it, an exponent ("1e3" reads as 1), a radix prefix
// ("&H10" reads as 0) and a blank between digits ("1 2" reads as 1)
// included; no digits at all read as 0. Too many digits for a double read
// as infinite, which every range check refuses. Used for numbers in the
// settings file and in the boxes of the main window.
double leadingNumber(const QString &value);

// The value as a whole number of T:
// rounded to the nearest, halves to the even neighbour; empty when the
// rounded number does not fit.
template<typename T>
inline std::optional<T> wholeNumber(const QString &value)
{
    const double rounded = std::nearbyint(leadingNumber(value)); // ties to even
    if (!(rounded >= double(std::numeric_limits<T>::min())
          && rounded <= double(std::numeric_limits<T>::max())))
        return std::nullopt;
    return T(rounded);
}

// A number as plain decimal text, as the boxes and the setup pages write
// it back: no exponent, no trailing zeros, "0.5" rather than ".5", always
// with a dot, and never "-0".
QString plainNumber(double value);
