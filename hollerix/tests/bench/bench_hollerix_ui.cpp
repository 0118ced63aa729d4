// Prints how long the main window takes to fill its list view with 10,000
// targets (and with 100,000, to show how it grows). Figures only; nothing
// here passes or fails on time.
#include "tests/WindowFakes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>

#include <cstdio>

namespace {

void benchFill(int count, int rounds)
{
    WindowFixture f;
    for (int i = 0; i < count; ++i) {
        f.list().append(makeTarget(i % 3 == 0 ? CItem::kindIcmp : CItem::kindConnect,
                                   "host-" + QByteArray::number(i) + ".example.org", 1 + i % 65535, i % 2));
    }
    f.w().show();
    QCoreApplication::processEvents();
    auto *view = f.w().findChild<QTreeView *>();
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        f.w().FillListView();
        const double fillMs = double(t.nsecsElapsed()) / 1e6;
        // Until the view has painted its first page.
        QCoreApplication::processEvents();
        const double shownMs = double(t.nsecsElapsed()) / 1e6;
        std::printf("FillListView, %d targets, round %d: %.1f ms (%.1f ms to painted), %d rows\n", count, round + 1,
                    fillMs, shownMs, view->model()->rowCount());
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    benchFill(10000, 3);
    benchFill(100000, 1);
    return 0;
}
