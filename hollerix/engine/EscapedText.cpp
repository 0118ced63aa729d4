#include "EscapedText.h"

#include "Utf8Scan.h"

#include <algorithm>

namespace {

void appendHex(QByteArray &out, quint8 byte)
{
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
}

// Which bytes outside well-formed UTF-8 are escaped as well.
enum class Stray {
    Kept,       // all of them stay
    C1Escaped,  // 0x80 to 0x9F are escaped, the rest stay
    AllEscaped, // every one is escaped
};

// Printable ASCII but the backslash: stays as it is in every form.
bool plain(char c)
{
    const auto byte = quint8(c);
    return byte >= 0x20 && byte < 0x7F && byte != '\\';
}

QByteArray escape(const QByteArray &text, Stray stray)
{
    // The usual text (an address, a host name) needs nothing: handed back
    // as it is, without a copy.
    if (std::all_of(text.cbegin(), text.cend(), [](char c) { return plain(c); }))
        return text;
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
        } else if (byte < 0x80) {
            result += char(byte);
            ++i;
        } else if (const int length = Utf8Scan::sequenceLength(text, i)) {
            if (EscapedText::isHiddenControl(Utf8Scan::decode(text, i, length))) {
                for (int k = 0; k < length; ++k)
                    appendHex(result, quint8(text[i + k]));
            } else {
                result += text.mid(i, length);
            }
            i += length;
        } else {
            if (stray == Stray::AllEscaped || (stray == Stray::C1Escaped && byte <= 0x9F))
                appendHex(result, byte);
            else
                result += char(byte);
            ++i;
        }
    }
    return result;
}

} // namespace

bool EscapedText::isHiddenControl(char32_t code)
{
    return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 || code == 0x061C || code == 0x200E
        || code == 0x200F || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

QByteArray EscapedText::escapeControls(const QByteArray &text)
{
    return escape(text, Stray::Kept);
}

QByteArray EscapedText::escapeForTerminal(const QByteArray &text)
{
    return escape(text, Stray::C1Escaped);
}

QByteArray EscapedText::escapeToUtf8(const QByteArray &text)
{
    return escape(text, Stray::AllEscaped);
}
