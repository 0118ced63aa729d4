#include "AddressText.h"

#include <array>

namespace AddressText {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<quint32> parseIPv4(QByteArrayView text)
{
    quint32 value = 0;
    qsizetype at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.')
                return std::nullopt;
            ++at;
        }
        const qsizetype start = at;
        int number = 0;
        while (at < text.size() && isDigit(text[at]) && at - start < 3)
            number = number * 10 + (text[at++] - '0');
        const qsizetype digits = at - start;
        if (digits == 0 || number > 255 || (digits > 1 && text[start] == '0'))
            return std::nullopt;
        value = value << 8 | quint32(number);
    }
    if (at != text.size())
        return std::nullopt;
    return value;
}

std::optional<Q_IPV6ADDR> parseIPv6(QByteArrayView text)
{
    // Groups before and after the "::", as 16-bit values.
    std::array<quint16, 8> head{};
    std::array<quint16, 8> tail{};
    int heads = 0;
    int tails = 0;
    bool compressed = false;
    qsizetype at = 0;
    if (text.startsWith("::")) {
        compressed = true;
        at = 2;
    } else if (text.startsWith(":")) {
        return std::nullopt;
    }
    while (at < text.size()) {
        if (heads + tails >= 8)
            return std::nullopt;
        // The last 32 bits may be written as an IPv4 address.
        const qsizetype nextColon = text.indexOf(':', at);
        const QByteArrayView rest = text.sliced(at, (nextColon < 0 ? text.size() : nextColon) - at);
        if (nextColon < 0 && rest.contains('.')) {
            if (heads + tails > 6)
                return std::nullopt;
            const auto v4 = parseIPv4(rest);
            if (!v4)
                return std::nullopt;
            std::array<quint16, 8> &groups = compressed ? tail : head;
            int &count = compressed ? tails : heads;
            groups[count++] = quint16(*v4 >> 16);
            groups[count++] = quint16(*v4 & 0xFFFF);
            at = text.size();
            break;
        }
        if (rest.isEmpty() || rest.size() > 4)
            return std::nullopt;
        quint16 group = 0;
        for (const char c : rest) {
            const int v = hexValue(c);
            if (v < 0)
                return std::nullopt;
            group = quint16(group << 4 | v);
        }
        (compressed ? tail[tails++] : head[heads++]) = group;
        at += rest.size();
        if (at == text.size())
            break;
        // A colon: one between groups, two for the one compression.
        ++at;
        if (at < text.size() && text[at] == ':') {
            if (compressed)
                return std::nullopt;
            compressed = true;
            ++at;
        } else if (at == text.size()) {
            return std::nullopt; // a single colon at the end
        }
    }
    const int total = heads + tails;
    if (compressed ? total > 7 : total != 8)
        return std::nullopt;
    std::array<quint16, 8> groups{};
    for (int i = 0; i < heads; ++i)
        groups[i] = head[i];
    for (int i = 0; i < tails; ++i)
        groups[8 - tails + i] = tail[i];
    Q_IPV6ADDR address;
    for (int i = 0; i < 8; ++i) {
        address[2 * i] = quint8(groups[i] >> 8);
        address[2 * i + 1] = quint8(groups[i] & 0xFF);
    }
    return address;
}

} // namespace

std::optional<QHostAddress> parse(QByteArrayView text)
{
    if (text.contains(':')) {
        if (const auto v6 = parseIPv6(text))
            return QHostAddress(*v6);
        return std::nullopt;
    }
    if (const auto v4 = parseIPv4(text))
        return QHostAddress(*v4);
    return std::nullopt;
}

} // namespace AddressText
