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
//
//   bench_hollerix_window --memory LIST
//
// The window as the user has it, for its peak memory measured from outside:
// the list loaded, shown and painted, one Ping Now cycle over it with every
// row set in the view, painted again. Exit status 0 once the cycle has run,
// whatever its targets answered.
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
#include <cstring>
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

bool runCycle(CMonitorDlg &window)
{
    bool allSucceeded = true;
    QEventLoop loop;
    QObject::connect(&window.monitor(), &Monitor::cycleFinished, &loop, [&](bool ok) {
        allSucceeded = ok;
        loop.quit();
    });
    window.monitor().OnPingNow();
    loop.exec();
    return allSucceeded;
}

int shownWithOneCycle(const QString &path)
{
    CMonitorDlg window;
    window.show();
    if (!window.LoadList(path))
        return 2;
    QCoreApplication::processEvents();
    runCycle(window);
    QCoreApplication::processEvents();
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--memory") == 0)
        return shownWithOneCycle(QString::fromLocal8Bit(argv[2]));
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_hollerix_window LIST ROUNDS\n"
                             "       bench_hollerix_window --memory LIST\n");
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
        QElapsedTimer timer;
        timer.start();
        allSucceeded = runCycle(window) && allSucceeded;
        const double cycleMs = double(timer.nsecsElapsed()) / 1e6;
        const double loopMs = connectLoop(window.monitor().list());
        std::printf("cycle %.3f loop %.3f\n", cycleMs, loopMs);
    }
    return allSucceeded ? 0 : 1;
}
