// Benchmark tool for scripts/bench.sh, not a test: the check cycle of the
// monitor's window over a list file, next to a plain C loop of
// socket/connect/close over the same connect targets, in one process and
// in turns (cycle, loop, cycle, loop, ...):
//
//   bench_hollerix_window LIST ROUNDS
//
// The window is the program's own (CMonitorDlg with its real probes and
// progress window); the cycle is Ping Now, timed from the command to the end
// of the cycle, every row set in the view. Prints one line per round:
// "cycle MS loop MS". Exit status 1 when a cycle found a failure.
#include "engine/CItemList.h"
#include "engine/HostResolver.h"
#include "engine/Monitor.h"
#include "ui/CMonitorDlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace {

double connectLoop(const CItemList &list)
{
    std::vector<ResolvedAddress> addresses;
    for (const auto &item : list) {
        if (auto address = HostResolver::resolve(HostResolver::splitHostPort(item->m_strAddress).host)) {
            address->setPort(item->probedPort());
            addresses.push_back(*address);
        }
    }
    QElapsedTimer timer;
    timer.start();
    for (const ResolvedAddress &address : addresses) {
        const int fd = ::socket(address.family(), SOCK_STREAM, 0);
        ::connect(fd, address.addr(), address.length);
        ::close(fd);
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_hollerix_window LIST ROUNDS\n");
        return 2;
    }
    const int rounds = std::max(1, std::atoi(argv[2]));
    CMonitorDlg window;
    window.show();
    if (!window.LoadList(QString::fromLocal8Bit(argv[1])))
        return 2;
    QCoreApplication::processEvents();

    bool allSucceeded = true;
    for (int round = 0; round < rounds; ++round) {
        QEventLoop loop;
        QObject::connect(&window.monitor(), &Monitor::cycleFinished, &loop, [&](bool ok) {
            allSucceeded = allSucceeded && ok;
            loop.quit();
        });
        QElapsedTimer timer;
        timer.start();
        window.monitor().OnPingNow();
        loop.exec();
        const double cycleMs = double(timer.nsecsElapsed()) / 1e6;
        const double loopMs = connectLoop(window.monitor().list());
        std::printf("cycle %.3f loop %.3f\n", cycleMs, loopMs);
    }
    return allSucceeded ? 0 : 1;
}
