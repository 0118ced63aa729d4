#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// Text that is really bytes: files both programs read and write byte for
// byte, held as a QString so that widgets can show it.
//
// decode() reads valid UTF-8 as UTF-8, so text in the usual encoding shows
// as it should. Every byte b that is not part of valid UTF-8 (always 0x80 or
// above) becomes the lone low surrogate U+DC00 + b, a code unit that no
// valid UTF-8 decodes to ("surrogate escape"). encode() turns such an escape
// back into its byte and everything else into UTF-8, so
// encode(decode(bytes)) == bytes for every byte string, and text typed into
// a widget is written as UTF-8.
//
// Lone surrogates that are not escapes (a high surrogate, or a low one below
// U+DC80) never come from decode(); encode() writes them as U+FFFD.
namespace ByteText {

QString decode(QByteArrayView bytes);
QByteArray encode(QStringView text);

// The byte that the code unit at index i of text stands for, when that unit
// is an escape: a lone low surrogate U+DC80..U+DCFF, not the second half of
// a surrogate pair.
std::optional<quint8> escapedByte(QStringView text, qsizetype i);

// The length of the well-formed UTF-8 sequence that starts at index i of
// bytes, whose byte there is 0x80 or above, with its code point in
// codePoint; 0 when none starts there, and decode() escapes the byte.
int sequenceAt(QByteArrayView bytes, qsizetype i, char32_t &codePoint);

} // namespace ByteText
