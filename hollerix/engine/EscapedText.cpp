#include "EscapedText.h"

#include "Utf8Scan.h"

namespace {

void appendHex(QByteArray &out, quint8 byte)
{
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
}

} // namespace

QByteArray EscapedText::escapeControls(const QByteArray &text)
{
    static constexpr char digits[] = "0123456789abcdef";
    QByteArray result;
    result.reserve(text.size());
    for (const char c : text) {
        const auto byte = quint8(c);
        if (byte < 0x20 || byte == 0x7F) {
            result += "\\x";
            result += digits[byte >> 4];
            result += digits[byte & 0xF];
        } else if (c == '\\') {
            result += "\\\\";
        } else {
            result += c;
        }
    }
    return result;
}

QByteArray EscapedText::escapeToUtf8(const QByteArray &text)
{
    QByteArray result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const auto byte = quint8(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            appendHex(result, byte);
            ++i;
        } else if (byte == '\\') {
            result += "\\\\";
            ++i;
        } else if (const int length = Utf8Scan::sequenceLength(text, i)) {
            result += text.mid(i, length);
            i += length;
        } else {
            appendHex(result, byte);
            ++i;
        }
    }
    return result;
}
