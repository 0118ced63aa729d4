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

QByteArray kindName(const CItem &target)
{
    return target.isHttp() ? "http" : target.isIcmp() ? "icmp" : "tcp";
}

QByteArray labels(const CItem &target)
{
    return "{address=" + ResultFormat::labelValue(EscapedText::escapeToUtf8(target.shownAddress())) + ",port="
        + ResultFormat::labelValue(target.isIcmp() ? QByteArray() : QByteArray::number(target.probedPort()))
        + ",kind=" + ResultFormat::labelValue(kindName(target)) + '}';
}

QByteArray millisecondsOrNull(const std::optional<ProbeOutcome::Duration> &rtt)
{
    return rtt ? RoundTripText::milliseconds(*rtt) : QByteArray("null");
}

// A ratio of two counts with up to six decimals, as few as it needs.
QByteArray ratio(int part, int whole)
{
    if (whole <= 0)
        return "0";
    return QByteArray::number(double(part) / whole, 'g', 6);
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
    QByteArray line = "{\"address\":" + jsonString(target.shownAddress());
    line += ",\"port\":" + (target.isIcmp() ? QByteArray("null") : QByteArray::number(target.probedPort()));
    line += ",\"kind\":\"" + kindName(target) + '"';
    line += outcome.ok ? ",\"ok\":true" : ",\"ok\":false";
    line += ",\"rtt_ms\":"
        + (outcome.ok && outcome.rtt ? RoundTripText::milliseconds(*outcome.rtt) : QByteArray("null"));
    line += ",\"reason\":" + (outcome.ok ? QByteArray("null") : jsonString(outcome.reasonText()));
    if (target.hasMeasures()) {
        const ProbeMeasures none;
        const ProbeMeasures &m = outcome.measures ? *outcome.measures : none;
        const bool echoes = target.isIcmp();
        line += ",\"status\":" + (!echoes && m.httpStatus > 0 ? QByteArray::number(m.httpStatus) : QByteArray("null"));
        line += ",\"loss\":" + (echoes && m.sent > 0 ? ratio(m.sent - m.received, m.sent) : QByteArray("null"));
        line += ",\"rtt_min_ms\":" + millisecondsOrNull(m.rttMin);
        line += ",\"rtt_median_ms\":" + millisecondsOrNull(m.rttMedian);
        line += ",\"rtt_max_ms\":" + millisecondsOrNull(m.rttMax);
        line += ",\"cert_days\":" + (m.certificateDays ? QByteArray::number(*m.certificateDays) : QByteArray("null"));
    }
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
    // The families of the newer kinds come only when a target has them, so
    // an exposition of ICMP and TCP targets stays as it was.
    QByteArray status;
    QByteArray loss;
    QByteArray expiry;
    QSet<QByteArray> seen;
    for (const auto &[target, outcome] : results) {
        const QByteArray set = labels(*target);
        if (seen.contains(set))
            continue;
        seen.insert(set);
        success += "hollerix_probe_success" + set + (outcome.ok ? " 1\n" : " 0\n");
        if (outcome.ok && outcome.rtt)
            duration += "hollerix_probe_duration_seconds" + set + ' ' + RoundTripText::seconds(*outcome.rtt) + '\n';
        if (!target->hasMeasures())
            continue;
        const ProbeMeasures none;
        const ProbeMeasures &m = outcome.measures ? *outcome.measures : none;
        if (target->isHttp()) {
            status += "hollerix_probe_http_status_code" + set + ' ' + QByteArray::number(m.httpStatus) + '\n';
            if (m.certificateExpiry)
                expiry += "hollerix_probe_ssl_earliest_cert_expiry" + set + ' '
                    + QByteArray::number(*m.certificateExpiry) + '\n';
        } else if (m.sent > 0) {
            loss += "hollerix_probe_loss_ratio" + set + ' ' + ratio(m.sent - m.received, m.sent) + '\n';
        }
    }
    if (!status.isEmpty())
        status.prepend("# HELP hollerix_probe_http_status_code The HTTP status of the answer; 0 when none came.\n"
                       "# TYPE hollerix_probe_http_status_code gauge\n");
    if (!loss.isEmpty())
        loss.prepend("# HELP hollerix_probe_loss_ratio The share of echoes without a reply, 0 to 1.\n"
                     "# TYPE hollerix_probe_loss_ratio gauge\n");
    if (!expiry.isEmpty())
        expiry.prepend("# HELP hollerix_probe_ssl_earliest_cert_expiry When the first certificate of the "
                       "chain expires, in seconds since 1970.\n"
                       "# TYPE hollerix_probe_ssl_earliest_cert_expiry gauge\n");
    return success + duration + status + loss + expiry + "# EOF\n";
}
