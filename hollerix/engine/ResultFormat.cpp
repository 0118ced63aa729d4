#include "ResultFormat.h"

#include "CItem.h"
#include "EscapedText.h"
#include "RoundTripText.h"
#include "Utf8Scan.h"

#include <QSet>

namespace {

void appendUnicodeEscape(QByteArray &out, char16_t unit)
{
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[(unit >> shift) & 0xF];
}

QByteArray labels(const CItem &target)
{
    return "{address=" + ResultFormat::labelValue(EscapedText::escapeToUtf8(target.m_strAddress)) + ",port="
        + ResultFormat::labelValue(target.isIcmp() ? QByteArray() : QByteArray::number(target.probedPort()))
        + ",kind=" + ResultFormat::labelValue(target.isIcmp() ? "icmp" : "tcp") + '}';
}

} // namespace

QByteArray ResultFormat::jsonString(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size() + 2);
    out += '"';
    for (qsizetype i = 0; i < text.size();) {
        const auto byte = quint8(text[i]);
        switch (byte) {
        case '"':
            out += "\\\"";
            ++i;
            continue;
        case '\\':
            out += "\\\\";
            ++i;
            continue;
        case '\b':
            out += "\\b";
            ++i;
            continue;
        case '\f':
            out += "\\f";
            ++i;
            continue;
        case '\n':
            out += "\\n";
            ++i;
            continue;
        case '\r':
            out += "\\r";
            ++i;
            continue;
        case '\t':
            out += "\\t";
            ++i;
            continue;
        default:
            break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            appendUnicodeEscape(out, byte);
            ++i;
            continue;
        }
        const int length = Utf8Scan::sequenceLength(text, i);
        if (length == 0) {
            appendUnicodeEscape(out, char16_t(0xDC00 + byte));
            ++i;
            continue;
        }
        const char32_t code = Utf8Scan::decode(text, i, length);
        // The line separators JavaScript reads as line ends, and what would
        // act on a terminal the line is shown on.
        if (EscapedText::isHiddenControl(code))
            appendUnicodeEscape(out, char16_t(code));
        else
            out += text.mid(i, length);
        i += length;
    }
    out += '"';
    return out;
}

QByteArray ResultFormat::jsonLine(const CItem &target, const ProbeOutcome &outcome)
{
    QByteArray line = "{\"address\":" + jsonString(target.m_strAddress);
    line += ",\"port\":" + (target.isIcmp() ? QByteArray("null") : QByteArray::number(target.probedPort()));
    line += target.isIcmp() ? ",\"kind\":\"icmp\"" : ",\"kind\":\"tcp\"";
    line += outcome.ok ? ",\"ok\":true" : ",\"ok\":false";
    line += ",\"rtt_ms\":"
        + (outcome.ok && outcome.rtt ? RoundTripText::milliseconds(*outcome.rtt) : QByteArray("null"));
    line += ",\"reason\":" + (outcome.ok ? QByteArray("null") : '"' + ProbeOutcome::reasonName(outcome.reason) + '"');
    line += "}\n";
    return line;
}

QByteArray ResultFormat::labelValue(const QByteArray &text)
{
    QByteArray out = "\"";
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + '"';
}

QByteArray ResultFormat::openMetrics(const Results &results)
{
    QByteArray success = "# HELP hollerix_probe_success Whether the target answered its check: 1 yes, 0 no.\n"
                         "# TYPE hollerix_probe_success gauge\n";
    QByteArray duration = "# HELP hollerix_probe_duration_seconds Round-trip time of the target's answer.\n"
                          "# TYPE hollerix_probe_duration_seconds gauge\n"
                          "# UNIT hollerix_probe_duration_seconds seconds\n";
    QSet<QByteArray> seen;
    for (const auto &[target, outcome] : results) {
        const QByteArray set = labels(*target);
        if (seen.contains(set))
            continue;
        seen.insert(set);
        success += "hollerix_probe_success" + set + (outcome.ok ? " 1\n" : " 0\n");
        if (outcome.ok && outcome.rtt)
            duration += "hollerix_probe_duration_seconds" + set + ' ' + RoundTripText::seconds(*outcome.rtt) + '\n';
    }
    return success + duration + "# EOF\n";
}
