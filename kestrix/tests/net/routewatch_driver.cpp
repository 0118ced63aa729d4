// Test driver, not a test: prints the source address of the default route
// as the address watcher sees it, once at start and at every change
// ("address -" when the route has gone), one line each, until killed.
// The namespace test runs it inside a network namespace of its own.

#include "RouteWatcher.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    RouteWatcher watcher;
    QString why;
    if (!watcher.start(&why)) {
        std::fprintf(stderr, "cannot watch: %s\n", qPrintable(why));
        return 1;
    }
    const auto say = [](const QString &address) {
        std::printf("address %s\n", address.isEmpty() ? "-" : qPrintable(address));
        std::fflush(stdout);
    };
    say(watcher.address());
    QObject::connect(&watcher, &AddressWatcher::addressChanged, say);
    return app.exec();
}
