#include "Utf8Scan.h"

int Utf8Scan::sequenceLength(const QByteArray &data, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return i < data.size() ? quint8(data[i]) : quint8(0); };
    const auto continuation = [&](qsizetype i) { return (byte(i) & 0xC0) == 0x80; };
    const quint8 lead = byte(at);
    if (at >= data.size())
        return 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(at + 1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const quint8 second = byte(at + 1);
        // E0 needs A0..BF (no overlong form), ED 80..9F (no surrogate).
        const bool secondOk = lead == 0xE0 ? (second >= 0xA0 && second <= 0xBF)
            : lead == 0xED                 ? (second >= 0x80 && second <= 0x9F)
                                           : continuation(at + 1);
        return secondOk && continuation(at + 2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const quint8 second = byte(at + 1);
        // F0 needs 90..BF (no overlong form), F4 80..8F (up to U+10FFFF).
        const bool secondOk = lead == 0xF0 ? (second >= 0x90 && second <= 0xBF)
            : lead == 0xF4                 ? (second >= 0x80 && second <= 0x8F)
                                           : continuation(at + 1);
        return secondOk && continuation(at + 2) && continuation(at + 3) ? 4 : 0;
    }
    return 0;
}

char32_t Utf8Scan::decode(const QByteArray &data, qsizetype at, int length)
{
    static constexpr quint8 leadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t code = quint8(data[at]) & leadMask[length];
    for (int i = 1; i < length; ++i)
        code = code << 6 | (quint8(data[at + i]) & 0x3F);
    return code;
}
