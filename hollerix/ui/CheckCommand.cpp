#include "CheckCommand.h"

#include "engine/CItemList.h"
#include "engine/CycleRunner.h"
#include "engine/EscapedText.h"
#include "engine/IMessageBox.h"
#include "engine/ListFile.h"
#include "engine/SocketProbe.h"

#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

namespace {

class StderrMessages final : public IMessageBox
{
public:
    void beep(MessageIcon) override {}
    void showMessage(MessageIcon, const QString &text) override
    {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
};

} // namespace

QByteArray CheckCommand::resultLine(const CItem &item, bool ok)
{
    QByteArray line = EscapedText::escapeControls(item.m_strAddress);
    line += '\t';
    line += item.isIcmp() ? QByteArray("ICMP") : QByteArray::number(item.probedPort());
    line += ok ? "\tYes\n" : "\tNo\n";
    return line;
}

QString CheckCommand::usage()
{
    return QStringLiteral("usage: hollerix --check [--parallel N] FILE (N from 1 to %1)").arg(CycleRunner::maxInFlight);
}

std::optional<CheckCommand::Arguments> CheckCommand::parseArguments(const QStringList &arguments)
{
    Arguments result;
    QStringList rest = arguments;
    const QString option = QStringLiteral("--parallel");
    std::optional<QString> count;
    if (!rest.isEmpty() && rest.first() == option) {
        if (rest.size() < 2)
            return std::nullopt;
        count = rest.at(1);
        rest.erase(rest.begin(), rest.begin() + 2);
    } else if (!rest.isEmpty() && rest.first().startsWith(option + QLatin1Char('='))) {
        count = rest.first().mid(option.size() + 1);
        rest.removeFirst();
    }
    if (count) {
        bool ok = false;
        result.parallel = count->toInt(&ok);
        if (!ok || result.parallel < 1 || result.parallel > CycleRunner::maxInFlight)
            return std::nullopt;
    }
    if (rest.isEmpty())
        return std::nullopt;
    result.path = rest.join(QLatin1Char(' '));
    return result;
}

int CheckCommand::run(const QString &path, int parallel)
{
    SocketProbe probe;
    return run(path, parallel, probe, stdout);
}

int CheckCommand::run(const QString &path, int parallel, ITargetProbe &probe, std::FILE *out,
                      CheckLog::LocalTime clock)
{
    StderrMessages messages;
    auto list = std::make_unique<CItemList>();
    const auto loaded = ListFile::LoadList(path, list, messages);
    if (loaded == ListFile::LoadResult::OpenFailed || loaded == ListFile::LoadResult::FormatError)
        return 2;

    std::vector<CItem> targets;
    targets.reserve(size_t(list->count()));
    for (const auto &item : *list)
        targets.push_back(*item);
    const std::atomic<qint32> logMode{list->m_nLogMode};

    CycleRunner::Settings settings;
    settings.inFlight = parallel;
    settings.logFile = list->m_strLogFile;
    settings.logMode = &logMode;
    settings.clock = clock ? std::move(clock) : CheckLog::LocalTime(&CheckLog::localNow);

    CycleRunner::Hooks hooks;
    hooks.commit = [&targets, out](size_t index, bool ok) {
        const QByteArray line = resultLine(targets[index], ok);
        std::fwrite(line.constData(), 1, size_t(line.size()), out);
        return true;
    };
    hooks.beforeWait = [out] { std::fflush(out); };

    const auto result = CycleRunner::run(targets, probe, settings, hooks);
    std::fflush(out);
    return result.allSucceeded ? 0 : 1;
}
