// libFuzzer target for a dyndns2 provider's reply: whatever the body, a
// name counts as set only where its line's code is "good" or "nochg", the
// request only when every name's is, and no reason carries a control
// character into the log.
//
// Input: the request's names, comma-separated, byte 01, the body.
#include "FuzzInput.h"

#include "DynDns2Reply.h"

#include "common/ControlText.h"

namespace {

// The code of each name's line, read without the code under test: the
// non-blank lines in order, each up to its first space.
QList<QByteArray> referenceCodes(const QByteArray &body, int names)
{
    QList<QByteArray> codes;
    for (const QByteArray &raw : body.left(DynDns2Reply::MaxBodySize).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype space = line.indexOf(' ');
        codes.append(space < 0 ? line : line.left(space));
    }
    while (codes.size() < names)
        codes.append(QByteArray());
    return codes;
}

bool hasControl(const QString &text)
{
    for (const QChar c : text) {
        if (ControlText::isControl(c.unicode()))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = fuzzParts(data, size, 2);
    QStringList names;
    for (const QByteArray &name : parts[0].split(','))
        names.append(QString::fromLatin1(name.left(64)));
    if (names.size() > 20)
        return 0;
    const QList<DynDns2Reply::NameResult> results = DynDns2Reply::read(parts[1], names);
    FUZZ_CHECK(results.size() == names.size());
    const QList<QByteArray> codes = referenceCodes(parts[1], int(names.size()));
    bool allSet = true;
    for (int i = 0; i < results.size(); ++i) {
        const DnsNameOutcome::Kind kind = results[i].outcome.kind;
        FUZZ_CHECK((kind == DnsNameOutcome::Updated) == (codes[i] == "good"));
        FUZZ_CHECK((kind == DnsNameOutcome::Unchanged) == (codes[i] == "nochg"));
        FUZZ_CHECK(!hasControl(results[i].outcome.reason));
        allSet = allSet && (codes[i] == "good" || codes[i] == "nochg");
    }
    const DnsNameOutcome combined = DynDns2Reply::combined(results);
    const bool set = combined.kind == DnsNameOutcome::Updated || combined.kind == DnsNameOutcome::Unchanged;
    FUZZ_CHECK(set == allSet);
    FUZZ_CHECK(!hasControl(combined.reason));
    return 0;
}
