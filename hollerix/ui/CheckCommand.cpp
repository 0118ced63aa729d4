#include "CheckCommand.h"

#include "engine/CItemList.h"
#include "engine/EscapedText.h"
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

#include <cstdio>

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
        const QByteArray line = CheckCommand::resultLine(m_monitor->list().at(row), ok);
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }
    void updateControls() override {}
    void showProgress() override {}
    void closeProgress() override {}

private:
    const Monitor *&m_monitor;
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
    if (loaded == ListFile::LoadResult::OpenFailed || loaded == ListFile::LoadResult::FormatError)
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
