#pragma once

#include <QByteArray>

// Text put into output that programs read a line at a time (the check log,
// "hollerix --check"): a control byte (0x00 to 0x1F and 0x7F) is written as
// \xHH and the backslash as \\, so that no address can end a record early or
// add a field to it. So are the bytes of a UTF-8 character that ends lines or
// turns text around on a screen (isHiddenControl): the C1 controls, the line
// and paragraph separators and the bidirectional controls. Every other byte,
// 8-bit ones included, stays as it is.
namespace EscapedText {
QByteArray escapeControls(const QByteArray &text);
// The same for a terminal and for output read by programs: a byte 0x80 to
// 0x9F that is not part of well-formed UTF-8 is an 8-bit terminal's C1
// control, and is written as \xHH too.
QByteArray escapeForTerminal(const QByteArray &text);
// The same, and every byte that is not part of well-formed UTF-8 is written
// as \xHH, so that the result is UTF-8 and still tells every byte.
QByteArray escapeToUtf8(const QByteArray &text);

// U+0080 to U+009F, U+2028, U+2029, and the bidirectional controls U+061C,
// U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069.
bool isHiddenControl(char32_t code);
}
