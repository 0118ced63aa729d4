// Prints how long the list file and the TCP probe take:
//  - saving and loading a list of 100,000 targets;
//  - a check cycle of 1,000 TCP connect probes to a listening loopback port,
//    next to the bare probe in a loop and a minimal C loop of
//    socket/connect/close doing the same work.
// Figures only; nothing here passes or fails on time.
#include "engine/CItemList.h"
#include "engine/IMessageBox.h"
#include "engine/IMonitorView.h"
#include "engine/ListFile.h"
#include "engine/Monitor.h"
#include "engine/ProcessCommandRunner.h"
#include "engine/QtPeriodTimer.h"
#include "engine/SocketProbe.h"
#include "tests/LoopbackSockets.h"

#include "common/SoundPlayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace {

class PrintingMessages final : public IMessageBox
{
public:
    void beep(MessageIcon) override {}
    void showMessage(MessageIcon, const QString &text) override { std::printf("message: %s\n", qPrintable(text)); }
};

class CountingView final : public IMonitorView
{
public:
    void setRowResult(int, bool ok) override { ok ? ++succeeded : ++failed; }
    void updateControls() override {}
    void showProgress() override {}
    void closeProgress() override {}
    int succeeded = 0;
    int failed = 0;
};

double ms(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

void benchListFile()
{
    constexpr int count = 100000;
    CItemList list;
    list.m_strLogFile = "/var/log/hollerix.log";
    for (int i = 0; i < count; ++i) {
        CItem item;
        item.m_nKind = i % 3 == 0 ? CItem::kindIcmp : CItem::kindConnect;
        item.m_strAddress = "host-" + QByteArray::number(i) + ".example.org";
        item.m_nPort = 1 + i % 65535;
        list.append(item);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.hxl"));
    PrintingMessages messages;

    QElapsedTimer t;
    t.start();
    const bool saved = ListFile::SaveList(list, path, messages);
    const double saveMs = ms(t);
    auto loaded = std::make_unique<CItemList>();
    t.restart();
    const auto result = ListFile::LoadList(path, loaded, messages);
    const double loadMs = ms(t);
    std::printf("list file, %d targets: %lld bytes; save %.1f ms, load %.1f ms (%s)\n", count,
                QFileInfo(path).size(), saveMs, loadMs,
                saved && result == ListFile::LoadResult::Loaded && loaded->sameContent(list) ? "identical" : "MISMATCH");
}

void benchTcp()
{
    constexpr int count = 1000;
    LoopbackPort server = LoopbackPort::open(true, false, 4096);
    if (!server.fd.isValid()) {
        std::printf("tcp: cannot listen on loopback\n");
        return;
    }
    // Accept and close at once, as a real server's backlog would drain.
    std::thread acceptor([fd = server.fd.get()] {
        for (;;) {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0)
                return;
            ::close(c);
        }
    });

    // The check cycle as the program runs it: worker thread, one probe after
    // another, each row queued for the UI thread.
    PrintingMessages messages;
    SilentSoundPlayer sound;
    ProcessCommandRunner command;
    QtPeriodTimer timer;
    CountingView view;
    Monitor monitor({timer, messages, sound, command, view, std::make_shared<SocketProbe>()});
    for (int i = 0; i < count; ++i) {
        CItem item;
        item.m_strAddress = "127.0.0.1";
        item.m_nPort = server.port;
        monitor.list().append(item);
    }
    QEventLoop loop;
    QObject::connect(&monitor, &Monitor::cycleFinished, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    monitor.OnPingNow();
    loop.exec();
    const double cycleMs = ms(t);

    // The probe alone, on this thread.
    SocketProbe probe;
    const CItem &item = monitor.list().at(0);
    int probeOk = 0;
    t.restart();
    for (int i = 0; i < count; ++i)
        probeOk += probe.check(item) ? 1 : 0;
    const double probeMs = ms(t);

    // A minimal C loop doing the same work.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int cOk = 0;
    t.restart();
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
            ++cOk;
        ::close(fd);
    }
    const double cMs = ms(t);

    ::shutdown(server.fd.get(), SHUT_RDWR);
    acceptor.join();

    std::printf("tcp connect x%d to 127.0.0.1:%u:\n", count, server.port);
    std::printf("  check cycle (worker + row hand-over): %8.1f ms  %6.1f us/probe  %d ok\n", cycleMs,
                cycleMs * 1000 / count, view.succeeded);
    std::printf("  SocketProbe::check loop:              %8.1f ms  %6.1f us/probe  %d ok\n", probeMs,
                probeMs * 1000 / count, probeOk);
    std::printf("  C socket/connect/close loop:          %8.1f ms  %6.1f us/probe  %d ok\n", cMs, cMs * 1000 / count,
                cOk);
    std::printf("  cycle / C loop: %.2f\n", cycleMs / cMs);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    benchListFile();
    benchTcp();
    return 0;
}
