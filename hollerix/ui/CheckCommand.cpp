#include "CheckCommand.h"

#include "engine/CItemList.h"
#include "engine/CycleRunner.h"
#include "engine/EscapedText.h"
#include "engine/IMessageBox.h"
#include "engine/ListFile.h"
#include "engine/ListText.h"
#include "engine/ResultFormat.h"
#include "engine/RoundTripText.h"
#include "engine/SocketProbe.h"

#include <QFile>

#include <map>

#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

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

QByteArray readAll(std::FILE *in)
{
    QByteArray text;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        text.append(buffer, qsizetype(n));
    return text;
}

// What is checked, and the log settings when they come from one list.
struct Checked
{
    std::vector<CItem> targets;
    std::unique_ptr<CItemList> list;
};

// Loads every source in turn; 0, or the exit status of a source that could
// not be loaded (the reason is on standard error by then).
int load(const CheckOptions &options, Checked &checked)
{
    std::vector<CheckOptions::Source> sources = options.sources;
    if (sources.empty()) {
        CheckOptions::Source list;
        list.path = options.path;
        sources.push_back(list);
    }
    StderrMessages messages;
    for (const CheckOptions::Source &source : sources) {
        std::unique_ptr<CItemList> list;
        switch (source.kind) {
        case CheckOptions::Source::Kind::ListFile: {
            list = std::make_unique<CItemList>();
            const auto loaded = ListFile::LoadList(source.path, list, messages);
            if (loaded == ListFile::LoadResult::OpenFailed) {
                // The message gives the error's code; the second line says it.
                const QByteArray reason = systemReason(source.path);
                if (!reason.isEmpty())
                    std::fprintf(stderr, "%s\n", reason.constData());
                return 2;
            }
            if (loaded == ListFile::LoadResult::FormatError)
                return 2;
            break;
        }
        case CheckOptions::Source::Kind::StandardInput: {
            ListText::ImportResult imported = ListText::importList(readAll(stdin));
            if (!imported.list) {
                std::fprintf(stderr, "hollerix: standard input, line %d: %s\n", imported.line,
                             imported.error.toLocal8Bit().constData());
                return 2;
            }
            list = std::move(imported.list);
            break;
        }
        case CheckOptions::Source::Kind::Target: {
            CItem target;
            target.m_nKind = source.targetKind;
            target.m_strAddress = source.address;
            target.m_nPort = source.port;
            checked.targets.push_back(target);
            continue;
        }
        }
        for (const auto &item : *list)
            checked.targets.push_back(*item);
        // The log and the list's count in flight apply when the targets come
        // from this one list.
        if (sources.size() == 1)
            checked.list = std::move(list);
    }
    return 0;
}

} // namespace

QByteArray CheckCommand::resultLine(const CItem &item, const ProbeOutcome &outcome)
{
    QByteArray line;
    fillResultLine(line, item, outcome);
    return line;
}

void CheckCommand::fillResultLine(QByteArray &line, const CItem &item, const ProbeOutcome &outcome)
{
    const QByteArray address = EscapedText::escapeForTerminal(item.shownAddress());
    char port[16] = "ICMP";
    qsizetype portLength = 4;
    if (!item.isIcmp())
        portLength = std::to_chars(port, port + sizeof port, item.probedPort()).ptr - port;
    const QByteArray reason = outcome.reasonText();
    const std::string_view verdict = outcome.ok ? "\tYes" : outcome.localError() ? "\tError\t" : "\tNo\t";
    const qsizetype reasonLength = outcome.ok ? 0 : reason.size();
    // Filled in place, in the memory of the line before: appending piece by
    // piece, or a new line each time, costs more than the probe's own work
    // on a short list.
    line.resize(address.size() + 1 + portLength + qsizetype(verdict.size()) + reasonLength + 1);
    char *p = line.data();
    const auto put = [&p](const char *data, qsizetype size) {
        std::memcpy(p, data, size_t(size));
        p += size;
    };
    put(address.constData(), address.size());
    *p++ = '\t';
    put(port, portLength);
    put(verdict.data(), qsizetype(verdict.size()));
    put(reason.constData(), reasonLength);
    *p = '\n';
    // Several echoes or an HTTP(S) check: their figures in a field of their own.
    if (item.hasMeasures()) {
        line.chop(1);
        line.append(outcome.ok ? "\t\t" : "\t").append(RoundTripText::measures(outcome)).append('\n');
    }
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
    probe.setTimeoutMs(options.timeoutMs);
    return run(options, probe, stdout);
}

int CheckCommand::run(const CheckOptions &options, ITargetProbe &probe, std::FILE *out, CheckLog::LocalTime clock)
{
    Checked checked;
    if (const int failed = load(options, checked))
        return failed;
    const std::vector<CItem> &targets = checked.targets;
    const CItemList noList;
    const CItemList &list = checked.list ? *checked.list : noList;
    // --no-log: for this run only; the file is not written.
    const std::atomic<qint32> logMode{options.writeLog && checked.list ? list.m_nLogMode
                                                                       : qint32(CItemList::logNever)};

    CycleRunner::Settings settings;
    // --parallel for this run only; the list's setting otherwise.
    settings.inFlight = options.parallel > 0 ? options.parallel : CycleRunner::inFlightFor(list);
    settings.logFile = list.m_strLogFile;
    settings.logMode = &logMode;
    settings.logRoundTrip = list.m_bLogRtt != 0;
    settings.clock = clock ? std::move(clock) : CheckLog::LocalTime(&CheckLog::localNow);

    // A line per target as its result is committed, or, for OpenMetrics,
    // whose families each hold all targets, the whole exposition at the end.
    ResultFormat::Results metrics;
    CycleRunner::Hooks hooks;
    // Why probes could not be made here, and how many each time.
    std::map<QByteArray, int> localErrors;
    QByteArray line;
    hooks.commit = [&](size_t index, const ProbeOutcome &outcome) {
        const CItem &target = targets[index];
        if (outcome.localError())
            ++localErrors[outcome.detail];
        switch (options.format) {
        case CheckOptions::Format::Text:
            fillResultLine(line, target, outcome);
            print(out, line);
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
    for (const auto &[detail, count] : localErrors)
        std::fprintf(stderr, "hollerix: %d target%s not checked: %s\n", count, count == 1 ? "" : "s",
                     EscapedText::escapeForTerminal(detail).constData());
    // A check that could not be made says nothing of its target: that wins.
    if (result.localErrors > 0)
        return 2;
    return result.allSucceeded ? 0 : 1;
}
