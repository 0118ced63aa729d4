#include "ByteText.h"

namespace {

constexpr char16_t EscapeBase = 0xDC00;
constexpr char16_t FirstEscape = 0xDC80;
constexpr char16_t LastEscape = 0xDCFF;
constexpr char32_t Replacement = 0xFFFD;

bool isHigh(char16_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool isLow(char16_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The length of the well-formed UTF-8 sequence that starts at s, whose first
// byte is 0x80 or above, with its code point in codePoint; 0 when none starts
// there. Overlong forms, encoded surrogates and code points above U+10FFFF
// are not well-formed (Unicode, table 3-7).
int wellFormedSequence(const uchar *s, qsizetype available, char32_t &codePoint)
{
    const uchar lead = s[0];
    int length = 0;
    uchar low = 0x80; // bounds of the second byte
    uchar high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (available < length)
        return 0;
    for (int k = 1; k < length; ++k) {
        const uchar c = s[k];
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
            return 0;
        codePoint = (codePoint << 6) | (c & 0x3F);
    }
    return length;
}

int utf8Length(char32_t codePoint)
{
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

char *putUtf8(char *out, char32_t c)
{
    switch (utf8Length(c)) {
    case 1:
        *out++ = char(c);
        break;
    case 2:
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
        break;
    case 3:
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
        break;
    default:
        *out++ = char(0xF0 | (c >> 18));
        *out++ = char(0x80 | ((c >> 12) & 0x3F));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
        break;
    }
    return out;
}

// What encode() writes for the unit at i, and how many units it takes.
struct Piece
{
    enum Kind { Byte, CodePoint } kind;
    char32_t value;
    int units;
};

Piece pieceAt(QStringView text, qsizetype i)
{
    const char16_t u = text[i].unicode();
    if (isHigh(u) && i + 1 < text.size() && isLow(text[i + 1].unicode()))
        return {Piece::CodePoint, QChar::surrogateToUcs4(u, text[i + 1].unicode()), 2};
    if (u >= FirstEscape && u <= LastEscape)
        return {Piece::Byte, char32_t(u - EscapeBase), 1};
    if (QChar::isSurrogate(u))
        return {Piece::CodePoint, Replacement, 1};
    return {Piece::CodePoint, u, 1};
}

} // namespace

QString ByteText::decode(QByteArrayView bytes)
{
    const auto *s = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype size = bytes.size();
    // Never more code units than bytes: a four-byte sequence gives two.
    QString text(size, Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    qsizetype i = 0;
    while (i < size) {
        const uchar b = s[i];
        if (b < 0x80) {
            *out++ = b;
            ++i;
            continue;
        }
        char32_t codePoint = 0;
        const int length = wellFormedSequence(s + i, size - i, codePoint);
        if (length == 0) {
            *out++ = char16_t(EscapeBase + b);
            ++i;
            continue;
        }
        if (QChar::requiresSurrogates(codePoint)) {
            *out++ = QChar::highSurrogate(codePoint);
            *out++ = QChar::lowSurrogate(codePoint);
        } else {
            *out++ = char16_t(codePoint);
        }
        i += length;
    }
    text.truncate(out - reinterpret_cast<const char16_t *>(text.constData()));
    return text;
}

QByteArray ByteText::encode(QStringView text)
{
    qsizetype size = 0;
    for (qsizetype i = 0; i < text.size();) {
        const Piece piece = pieceAt(text, i);
        size += piece.kind == Piece::Byte ? 1 : utf8Length(piece.value);
        i += piece.units;
    }
    QByteArray bytes(size, Qt::Uninitialized);
    char *out = bytes.data();
    for (qsizetype i = 0; i < text.size();) {
        const Piece piece = pieceAt(text, i);
        if (piece.kind == Piece::Byte)
            *out++ = char(piece.value);
        else
            out = putUtf8(out, piece.value);
        i += piece.units;
    }
    return bytes;
}

int ByteText::sequenceAt(QByteArrayView bytes, qsizetype i, char32_t &codePoint)
{
    return wellFormedSequence(reinterpret_cast<const uchar *>(bytes.data()) + i, bytes.size() - i, codePoint);
}

std::optional<quint8> ByteText::escapedByte(QStringView text, qsizetype i)
{
    const char16_t u = text[i].unicode();
    if (u < FirstEscape || u > LastEscape)
        return std::nullopt;
    // After a high surrogate it is the second half of a pair.
    if (i > 0 && isHigh(text[i - 1].unicode()))
        return std::nullopt;
    return quint8(u - EscapeBase);
}
