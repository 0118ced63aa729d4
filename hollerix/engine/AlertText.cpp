#include "AlertText.h"

#include "CItem.h"
#include "EscapedText.h"

#include "common/ByteText.h"

#include <QStringList>

namespace {

QString lines(const std::vector<const CItem *> &targets)
{
    QStringList result;
    for (const CItem *target : targets) {
        if (result.size() == AlertText::maxMessageLines) {
            result << QStringLiteral("... and %1 more").arg(targets.size() - size_t(AlertText::maxMessageLines));
            break;
        }
        result << AlertText::messageLine(*target);
    }
    return result.join(QLatin1Char('\n'));
}

void addList(ICommandRunner::Environment &environment, const QString &name,
             const std::vector<const CItem *> &targets)
{
    QByteArray value;
    bool truncated = false;
    for (const CItem *target : targets) {
        const QByteArray line = AlertText::variableLine(*target);
        const qsizetype needed = line.size() + (value.isEmpty() ? 0 : 1);
        if (value.size() + needed > AlertText::maxVariableBytes) {
            truncated = true;
            break;
        }
        if (!value.isEmpty())
            value += '\n';
        value += line;
    }
    environment.append({name, QString::fromUtf8(value)});
    environment.append({name + QStringLiteral("_COUNT"), QString::number(targets.size())});
    environment.append({name + QStringLiteral("_TRUNCATED"), truncated ? QStringLiteral("1") : QStringLiteral("0")});
}

} // namespace

QString AlertText::messageLine(const CItem &target)
{
    const QString address = ByteText::decode(EscapedText::escapeControls(target.shownAddress()));
    if (target.isHttp())
        return address;
    if (target.isIcmp())
        return QStringLiteral("%1 (ICMP)").arg(address);
    return QStringLiteral("%1 (port %2)").arg(address).arg(target.probedPort());
}

QByteArray AlertText::variableLine(const CItem &target)
{
    if (target.isHttp())
        return EscapedText::escapeToUtf8(target.shownAddress());
    return EscapedText::escapeToUtf8(target.m_strAddress) + ' '
        + (target.isIcmp() ? QByteArray("ICMP") : QByteArray::number(target.probedPort()));
}

QString AlertText::failureDetails(const Targets &targets, bool withRecovered)
{
    QString text = lines(targets.failed);
    if (withRecovered && !targets.recovered.empty()) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += QStringLiteral("Recovered:\n") + lines(targets.recovered);
    }
    return text;
}

QString AlertText::recoveryText()
{
    return QStringLiteral("One or more connection recovered.");
}

QString AlertText::recoveryDetails(const Targets &targets)
{
    return lines(targets.recovered);
}

ICommandRunner::Environment AlertText::environment(const Targets &targets)
{
    ICommandRunner::Environment environment;
    addList(environment, QStringLiteral("HOLLERIX_FAILED"), targets.failed);
    addList(environment, QStringLiteral("HOLLERIX_RECOVERED"), targets.recovered);
    return environment;
}
