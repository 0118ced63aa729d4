#pragma once

// A number as the protocols write it in a reply: ASCII decimal digits
// only, a bounded count of them, and nothing but a blank (space or tab) or
// the line's end behind them. No sign, no blank inside, and no NUL or other
// byte that a C-string reading would stop at and take for the end.

#include <QByteArrayView>

#include <optional>

namespace ProtocolNumber {

// The number that starts at from in line, at most maxDigits digits and at
// most max in value; empty when the bytes there are not such a number.
// next, when given, is set to the position behind the digits.
std::optional<quint64> read(QByteArrayView line, qsizetype from, int maxDigits, quint64 max,
                            qsizetype *next = nullptr);

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace ProtocolNumber
