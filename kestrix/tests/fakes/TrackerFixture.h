#pragma once

#include "FakeClockSetter.h"
#include "FakeComponents.h"
#include "FakeDialUpService.h"
#include "FakePasswordKeeper.h"
#include "VirtualScheduler.h"

#include "feedback/StatusDisplay.h"
#include "mail/MailCheck.h"
#include "publish/AddressProbe.h"
#include "publish/PublishRun.h"
#include "tracker/Tracker.h"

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
    // No keyring unless a test puts one there.
    std::shared_ptr<FakePasswordKeeper> passwordKeeper = std::make_shared<FakePasswordKeeper>();
    // The tracker's records, handed in: a test sets them up and reads them
    // here.
    TrackerRecords records;
    std::unique_ptr<Tracker> tracker;
    bool exited = false;

    // A system's connection service given here takes the place of the
    // scripted one (dialUpService, then unused). A public address lookup
    // given here is the tracker's; without one nobody is asked.
    explicit TrackerFixture(bool trayAvailable = false, std::shared_ptr<DialUpService> system = {},
                            std::function<std::unique_ptr<PublicAddressLookup>(Scheduler &)> lookup = {})
    {
        QDir::setCurrent(dir.path());
        Tracker::Options options;
        options.scramblingKey = QByteArrayLiteral("TestKey0123456789abcdefghijklmnopqrstuvwxy");
        options.trayAvailable = trayAvailable;
        options.clockSetter = clockSetter;
        options.dialUpService = system ? std::move(system) : dialUpService;
        options.passwordKeeper = passwordKeeper;
        Components components = fakes.make(scheduler);
        if (lookup)
            components.publicAddress = lookup(scheduler);
        tracker = std::make_unique<Tracker>(scheduler, clock, records, std::move(components), options);
        QObject::connect(tracker.get(), &Tracker::exited, [this] { exited = true; });
    }

    ~TrackerFixture() { QDir::setCurrent(previousDirectory); }

    QString path(const QString &name) const { return dir.filePath(name); }

    // For tests of other parts that move time on after the start: the
    // address probe rests as if it held its line, so the address stays
    // known as it is at start-up and no probe aborts what the test runs.
    void holdAddressProbe() { scheduler.timer("TimerReconnect").stop(); }

    // The line the address probe holds breaks: the machine counts as not
    // connected, and the probe rests again.
    void breakLine()
    {
        FakeTcpClient *socket = fakes.tcpSocket;
        scheduler.post([socket] {
            socket->socketState = 9;
            emit socket->error(10053, QStringLiteral("Connection aborted"));
        });
        scheduler.runPending();
        holdAddressProbe();
    }
    // The probe's connection is up again: the address is known once more.
    void restoreLine()
    {
        fakes.tcpSocket->postConnected();
        scheduler.runPending();
    }

    void writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }

    void writeIni(const QByteArray &text) const { writeFile(QStringLiteral("Kestrix.INI"), text); }

    // Makes the given links active, each with its own host, login,
    // template, page file and remote name, with the address 192.0.2.7
    // known and the address probe holding its line. Starts the tracker
    // first unless it has been started already.
    void activateLinks(const QList<int> &slotNumbers, bool start = true)
    {
        if (start)
            tracker->StartTracker();
        holdAddressProbe();
        tracker->model.setText(Control::LocalHost, QStringLiteral("192.0.2.7"));
        for (int n : slotNumbers) {
            LinkProfile &link = records.links[n];
            link.Active = true;
            link.RemoteHost = QStringLiteral("host%1").arg(n);
            link.Login = QStringLiteral("user%1").arg(n);
            link.Template = QStringLiteral("t%1.htm").arg(n);
            link.LocalFile = QStringLiteral("page%1.htm").arg(n);
            link.RemoteFile = QStringLiteral("index%1.htm").arg(n);
            writeFile(link.Template, "IP NOT.ON.LINE.NOW at <$DateTime>");
            tracker->model.setPicture(linkBox(n), Picture::IconOFF);
        }
    }

    QByteArray readFile(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};
