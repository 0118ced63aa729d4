#include "CheckCommand.h"

#include "engine/CItemList.h"
#include "engine/CycleRunner.h"
#include "engine/EscapedText.h"
#include "engine/IMessageBox.h"
#include "engine/ListFile.h"
#include "engine/ResultFormat.h"
#include "engine/SocketProbe.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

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

void print(std::FILE *out, const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), out);
}

// Why the file at path cannot be read, in the system's words: the error of
// opening it or of reading its first byte. Empty when both work now.
QByteArray systemReason(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    char byte;
    const bool readFailed = ::read(fd, &byte, 1) < 0;
    const int error = errno;
    ::close(fd);
    return readFailed ? QByteArray(std::strerror(error)) : QByteArray();
}

} // namespace

QByteArray CheckCommand::resultLine(const CItem &item, bool ok)
{
    QByteArray line = EscapedText::escapeControls(item.m_strAddress);
    line += '\t';
    line += item.isIcmp() ? QByteArray("ICMP") : QByteArray::number(item.probedPort());
    line += ok ? "\tYes\n" : "\tNo\n";
    return line;
}

int CheckCommand::run(const QString &path)
{
    CheckOptions options;
    options.path = path;
    return run(options);
}

int CheckCommand::run(const CheckOptions &options)
{
    SocketProbe probe;
    return run(options, probe, stdout);
}

int CheckCommand::run(const CheckOptions &options, ITargetProbe &probe, std::FILE *out, CheckLog::LocalTime clock)
{
    StderrMessages messages;
    auto list = std::make_unique<CItemList>();
    const auto loaded = ListFile::LoadList(options.path, list, messages);
    if (loaded == ListFile::LoadResult::OpenFailed) {
        // The message gives the error's code; the second line says it.
        const QByteArray reason = systemReason(options.path);
        if (!reason.isEmpty())
            std::fprintf(stderr, "%s\n", reason.constData());
        return 2;
    }
    if (loaded == ListFile::LoadResult::FormatError)
        return 2;

    std::vector<CItem> targets;
    targets.reserve(size_t(list->count()));
    for (const auto &item : *list)
        targets.push_back(*item);
    // --no-log: for this run only; the file is not written.
    const std::atomic<qint32> logMode{options.writeLog ? list->m_nLogMode : qint32(CItemList::logNever)};

    CycleRunner::Settings settings;
    // --parallel for this run only; the list's setting otherwise.
    settings.inFlight = options.parallel > 0 ? options.parallel : CycleRunner::inFlightFor(*list);
    settings.logFile = list->m_strLogFile;
    settings.logMode = &logMode;
    settings.logRoundTrip = list->m_bLogRtt != 0;
    settings.clock = clock ? std::move(clock) : CheckLog::LocalTime(&CheckLog::localNow);

    // A line per target as its result is committed, or, for OpenMetrics,
    // whose families each hold all targets, the whole exposition at the end.
    ResultFormat::Results metrics;
    CycleRunner::Hooks hooks;
    hooks.commit = [&](size_t index, const ProbeOutcome &outcome) {
        const CItem &target = targets[index];
        switch (options.format) {
        case CheckOptions::Format::Text:
            print(out, resultLine(target, outcome.ok));
            break;
        case CheckOptions::Format::Json:
            print(out, ResultFormat::jsonLine(target, outcome));
            break;
        case CheckOptions::Format::OpenMetrics:
            metrics.emplace_back(&target, outcome);
            break;
        }
        return true;
    };
    hooks.beforeWait = [out] { std::fflush(out); };

    const auto result = CycleRunner::run(targets, probe, settings, hooks);
    if (options.format == CheckOptions::Format::OpenMetrics)
        print(out, ResultFormat::openMetrics(metrics));
    std::fflush(out);
    return result.allSucceeded ? 0 : 1;
}
