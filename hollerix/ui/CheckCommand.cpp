#include "CheckCommand.h"

#include "engine/CItemList.h"
#include "engine/IMessageBox.h"
#include "engine/IMonitorView.h"
#include "engine/ListFile.h"
#include "engine/Monitor.h"
#include "engine/ProcessCommandRunner.h"
#include "engine/QtPeriodTimer.h"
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

class PrintingView final : public IMonitorView
{
public:
    explicit PrintingView(const Monitor *&monitor)
        : m_monitor(monitor)
    {
    }
    void setRowResult(int row, bool ok) override
    {
        const CItem &item = m_monitor->list().at(row);
        QByteArray line = item.m_strAddress;
        line += '\t';
        line += item.isIcmp() ? QByteArray("ICMP") : QByteArray::number(item.m_nPort);
        line += ok ? "\tYes\n" : "\tNo\n";
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }
    void updateControls() override {}
    void showProgress() override {}
    void closeProgress() override {}

private:
    const Monitor *&m_monitor;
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

int CheckCommand::run(const QString &path)
{
    StderrMessages messages;
    SilentSoundPlayer sound;
    ProcessCommandRunner command;
    QtPeriodTimer timer;
    const Monitor *monitorRef = nullptr;
    PrintingView view(monitorRef);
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

    int exitCode = 1;
    QEventLoop loop;
    QObject::connect(&monitor, &Monitor::cycleFinished, &loop, [&](bool allSucceeded) {
        exitCode = allSucceeded ? 0 : 1;
        loop.quit();
    });
    monitor.OnPingNow();
    loop.exec();
    return exitCode;
}
