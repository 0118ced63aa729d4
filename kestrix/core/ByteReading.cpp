#include "ByteReading.h"

#include "common/ByteText.h"

namespace {

// Windows-1252 at 0x80..0x9F; from 0xA0 on it agrees with Latin-1. The five
// codes it leaves undefined stand for the C1 controls of their numbers.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

char16_t ByteReading::windows1252(quint8 byte)
{
    return byte >= 0x80 && byte < 0xA0 ? Windows1252High[byte - 0x80] : char16_t(byte);
}

ByteReading::Character ByteReading::eightBitCharacterAt(QByteArrayView bytes, qsizetype position)
{
    char32_t codePoint = 0;
    if (const int length = ByteText::sequenceAt(bytes, position, codePoint))
        return {codePoint, length};
    return {windows1252(quint8(bytes[position])), 1};
}

char32_t ByteReading::characterBefore(QByteArrayView bytes, qsizetype position)
{
    const auto last = quint8(bytes[position - 1]);
    if (last < 0x80)
        return last;
    // A sequence's first byte is never one of its continuation bytes, so at
    // most one sequence can end here: the one that starts 2 to 4 back.
    for (qsizetype back = 2; back <= 4 && back <= position; ++back) {
        char32_t codePoint = 0;
        if (ByteText::sequenceAt(bytes, position - back, codePoint) == back)
            return codePoint;
    }
    return windows1252(last);
}

bool ByteReading::startsCharacter(QByteArrayView bytes, qsizetype position)
{
    if (position >= bytes.size() || quint8(bytes[position]) < 0x80)
        return true;
    // Inside a sequence exactly when one that starts 1 to 3 back reaches
    // past position; a byte that starts a sequence is never inside another.
    for (qsizetype back = 1; back <= 3 && back <= position; ++back) {
        char32_t codePoint = 0;
        if (ByteText::sequenceAt(bytes, position - back, codePoint) > back)
            return false;
    }
    return true;
}
