#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// 8-bit text read straight from its bytes, character by character, as the
// text buffer reads the text it decodes from them: a well-formed UTF-8
// sequence as the character it encodes, any other byte as the
// Windows-1252 character it stands for (an undefined one the C1 control of
// its number). Positions are byte offsets; a character start is an offset
// where ByteText::decode() begins a character.
namespace ByteReading {

// The Windows-1252 character of a byte (Latin-1 outside 0x80..0x9F).
char16_t windows1252(quint8 byte);

struct Character
{
    char32_t read; // the character as it is read
    int length;    // its bytes
};

// The character that starts at position, a character start before the end.
inline Character characterAt(QByteArrayView bytes, qsizetype position);
// The character that ends at position, a character start after the first.
char32_t characterBefore(QByteArrayView bytes, qsizetype position);
// Whether a character starts at position (the end counts as one).
bool startsCharacter(QByteArrayView bytes, qsizetype position);

// Out of line: the character at a byte of 0x80 or above.
Character eightBitCharacterAt(QByteArrayView bytes, qsizetype position);

inline Character characterAt(QByteArrayView bytes, qsizetype position)
{
    const auto byte = quint8(bytes[position]);
    if (byte < 0x80)
        return {byte, 1};
    return eightBitCharacterAt(bytes, position);
}

} // namespace ByteReading
