#include "DynDns2Reply.h"

#include "ProtocolText.h"

#include "common/ControlText.h"

namespace {

// What a reason may show of a line: the code and the address, not a page.
constexpr int MaxShownLine = 120;

struct Code
{
    const char *code;
    DnsNameOutcome::Kind kind;
    const char *meaning;
};

const Code Codes[] = {
    {"good", DnsNameOutcome::Updated, nullptr},
    {"nochg", DnsNameOutcome::Unchanged, nullptr},
    {"badauth", DnsNameOutcome::Fatal, "the login or password was refused"},
    {"!donator", DnsNameOutcome::Fatal, "the account may not use this kind of update"},
    {"notfqdn", DnsNameOutcome::Fatal, "the name is not a fully qualified domain name"},
    {"nohost", DnsNameOutcome::Fatal, "the name is not one of this account"},
    {"numhost", DnsNameOutcome::Fatal, "too many names in one request"},
    {"abuse", DnsNameOutcome::Fatal, "the name is blocked for abuse"},
    {"badagent", DnsNameOutcome::Fatal, "the provider refuses this client"},
    {"dnserr", DnsNameOutcome::ServerTrouble, "the provider's DNS failed"},
    {"911", DnsNameOutcome::ServerTrouble, "the provider has trouble"},
};

QString shown(const QByteArray &line)
{
    QString text = ProtocolText::displayText(line.left(MaxShownLine));
    if (line.size() > MaxShownLine)
        text += QStringLiteral("...");
    return text;
}

DnsNameOutcome outcomeOf(const QByteArray &line)
{
    const QByteArray code = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' '));
    for (const Code &c : Codes) {
        if (code != c.code)
            continue;
        QString reason = shown(line);
        if (c.meaning)
            reason += QStringLiteral(": ") + QLatin1String(c.meaning);
        return {c.kind, reason};
    }
    if (line.isEmpty())
        return {DnsNameOutcome::Failed, QStringLiteral("no reply code")};
    return {DnsNameOutcome::Failed, QStringLiteral("unknown reply \"") + shown(line) + QLatin1Char('"')};
}

int gravity(DnsNameOutcome::Kind kind)
{
    switch (kind) {
    case DnsNameOutcome::Fatal:
        return 5;
    case DnsNameOutcome::ServerTrouble:
        return 4;
    case DnsNameOutcome::Unreachable:
        return 3;
    case DnsNameOutcome::Failed:
        return 2;
    case DnsNameOutcome::Updated:
        return 1;
    case DnsNameOutcome::Unchanged:
        return 0;
    }
    return 2;
}

} // namespace

namespace DynDns2Reply {

QList<NameResult> read(const QByteArray &body, const QStringList &names)
{
    QList<QByteArray> lines;
    for (QByteArray line : body.left(MaxBodySize).split('\n')) {
        line = line.trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    QList<NameResult> results;
    for (int i = 0; i < names.size(); ++i) {
        if (i < lines.size())
            results.append({names[i], outcomeOf(lines[i])});
        else
            results.append({names[i], {DnsNameOutcome::Failed, QStringLiteral("no reply for this name")}});
    }
    return results;
}

DnsNameOutcome combined(const QList<NameResult> &results)
{
    if (results.isEmpty())
        return {DnsNameOutcome::Failed, QStringLiteral("no reply code")};
    const NameResult *gravest = &results.first();
    for (const NameResult &r : results) {
        if (gravity(r.outcome.kind) > gravity(gravest->outcome.kind))
            gravest = &r;
    }
    DnsNameOutcome outcome = gravest->outcome;
    if (results.size() > 1)
        outcome.reason = ControlText::masked(gravest->name, ControlText::RawBytes::Mask) + QStringLiteral(": ")
                         + outcome.reason;
    return outcome;
}

} // namespace DynDns2Reply
