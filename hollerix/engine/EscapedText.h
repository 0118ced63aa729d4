#pragma once

#include <QByteArray>

// Text put into output that programs read a line at a time (the check log,
// "hollerix --check"): a control byte (0x00 to 0x1F and 0x7F) is written as
// \xHH and the backslash as \\, so that no address can end a record early or
// add a field to it. Every other byte, 8-bit ones included, stays as it is.
namespace EscapedText {
QByteArray escapeControls(const QByteArray &text);
// The same, and a byte that is not part of well-formed UTF-8 is written as
// \xHH too, so that the result is UTF-8 and still tells every byte.
QByteArray escapeToUtf8(const QByteArray &text);
}
