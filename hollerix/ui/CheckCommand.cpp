#include "CheckCommand.h"

#include "engine/CItemList.h"
#include "engine/EscapedText.h"
#include "engine/IMessageBox.h"
#include "engine/IMonitorView.h"
#include "engine/ListFile.h"
#include "engine/Monitor.h"
#include "engine/ProcessCommandRunner.h"
#include "engine/QtPeriodTimer.h"
#include "engine/ResultFormat.h"
#include "engine/SocketProbe.h"

#include "common/SoundPlayer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

void print(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

// Prints a line per target as its result comes, or, for OpenMetrics, whose
// families each hold all targets, the whole exposition at the end.
class PrintingView final : public IMonitorView
{
public:
    PrintingView(const Monitor *&monitor, CheckOptions::Format format)
        : m_monitor(monitor)
        , m_format(format)
    {
    }
    void setRowResult(int row, bool ok) override
    {
        setRowOutcome(row, ProbeOutcome{ok, std::nullopt});
    }
    void setRowOutcome(int row, const ProbeOutcome &outcome) override
    {
        const CItem &target = m_monitor->list().at(row);
        switch (m_format) {
        case CheckOptions::Format::Text:
            print(CheckCommand::resultLine(target, outcome.ok));
            break;
        case CheckOptions::Format::Json:
            print(ResultFormat::jsonLine(target, outcome));
            break;
        case CheckOptions::Format::OpenMetrics:
            m_results.emplace_back(&target, outcome);
            break;
        }
    }
    void updateControls() override {}
    void showProgress() override {}
    void closeProgress() override {}

    // After the cycle.
    void finish()
    {
        if (m_format == CheckOptions::Format::OpenMetrics)
            print(ResultFormat::openMetrics(m_results));
    }

private:
    const Monitor *&m_monitor;
    CheckOptions::Format m_format;
    ResultFormat::Results m_results;
};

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
    const QString &path = options.path;
    StderrMessages messages;
    SilentSoundPlayer sound;
    ProcessCommandRunner command;
    QtPeriodTimer timer;
    const Monitor *monitorRef = nullptr;
    PrintingView view(monitorRef, options.format);
    Monitor monitor({timer, messages, sound, command, view, std::make_shared<SocketProbe>()});
    monitorRef = &monitor;

    const auto loaded = ListFile::LoadList(path, monitor.listHolder(), messages);
    if (loaded == ListFile::LoadResult::OpenFailed) {
        // The message gives the error's code; the second line says it.
        const QByteArray reason = systemReason(path);
        if (!reason.isEmpty())
            std::fprintf(stderr, "%s\n", reason.constData());
        return 2;
    }
    if (loaded == ListFile::LoadResult::FormatError)
        return 2;
    // For this run only; the file is not written.
    if (!options.writeLog)
        monitor.setLogMode(CItemList::logNever);

    int exitCode = 1;
    QEventLoop loop;
    QObject::connect(&monitor, &Monitor::cycleFinished, &loop, [&](bool allSucceeded) {
        exitCode = allSucceeded ? 0 : 1;
        loop.quit();
    });
    monitor.OnPingNow();
    loop.exec();
    view.finish();
    return exitCode;
}
