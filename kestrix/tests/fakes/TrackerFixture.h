#pragma once

#include "FakeClockSetter.h"
#include "FakeComponents.h"
#include "FakeDialUpService.h"
#include "VirtualScheduler.h"

#include "core/Tracker.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A tracker on fakes and virtual time, started in a fresh directory that
// becomes the working directory, as the program is started from it.
struct TrackerFixture
{
    QTemporaryDir dir;
    QString previousDirectory = QDir::currentPath();
    VirtualScheduler scheduler;
    VirtualClock clock{scheduler, QDateTime(QDate(2026, 12, 20), QTime(15, 7, 45))};
    FakeComponents fakes;
    std::shared_ptr<FakeClockSetter> clockSetter = std::make_shared<FakeClockSetter>();
    std::shared_ptr<FakeDialUpService> dialUpService = std::make_shared<FakeDialUpService>();
    std::unique_ptr<Tracker> tracker;
    bool exited = false;

    explicit TrackerFixture(bool trayAvailable = false)
    {
        QDir::setCurrent(dir.path());
        Tracker::Options options;
        options.scramblingKey = QByteArrayLiteral("TestKey0123456789abcdefghijklmnopqrstuvwxy");
        options.trayAvailable = trayAvailable;
        options.clockSetter = clockSetter;
        options.dialUpService = dialUpService;
        tracker = std::make_unique<Tracker>(scheduler, clock, fakes.make(scheduler), options);
        QObject::connect(tracker.get(), &Tracker::exited, [this] { exited = true; });
    }

    ~TrackerFixture() { QDir::setCurrent(previousDirectory); }

    QString path(const QString &name) const { return dir.filePath(name); }

    // For tests of other parts that move time on after the start: the
    // address probe rests as if it held its line, so the address stays
    // known as it is at start-up and no probe aborts what the test runs.
    void holdAddressProbe() { tracker->TimerReconnect().stop(); }

    void writeIni(const QByteArray &text) const
    {
        QFile f(path(QStringLiteral("Kestrix.INI")));
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    }

    QByteArray readFile(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};
