#pragma once

#include <QString>

#include <optional>

// The rules by which the dialogs read numbers from their boxes, and the
// messages they refuse a number with.
namespace DataExchange {

// A decimal 32-bit integer, optionally signed, with blanks or tabs around it;
// empty for anything else (including a number that does not fit).
std::optional<qint32> parseInteger(const QString &text);

QString integerMessage();
QString rangeMessage(qint32 minimum, qint32 maximum);

} // namespace DataExchange
