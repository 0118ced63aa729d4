#include "EscapedText.h"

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
