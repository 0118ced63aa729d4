#pragma once

#include <QString>
#include <QStringView>

// Text from outside (a server's reply, a command's output, a file name) on
// its way to a line of the log or of a terminal: a character that could end
// the line, start an escape sequence or turn the text around is shown as
// "?", so no text can forge a line or steer what shows it.
namespace ControlText {

// C0 (CR and LF among them), DEL, C1 (U+0080..U+009F: U+009B starts an
// escape sequence on some terminals, U+0085 ends a line), the line and
// paragraph separators U+2028 and U+2029, and the bidirectional controls
// U+061C, U+200E, U+200F, U+202A..U+202E and U+2066..U+2069.
bool isControl(char16_t unit);

// A raw byte 0x80..0x9F outside UTF-8 (a ByteText escape) is the user's
// 8-bit text, Windows-1252 "–" or "“" for one: a file keeps it as it is,
// while a terminal or a reading program would take it for a C1 control.
enum class RawBytes { Keep, Mask };

// text with every control character, and with RawBytes::Mask every escape
// of a raw byte 0x80..0x9F, replaced by "?".
QString masked(QStringView text, RawBytes raw);

} // namespace ControlText
