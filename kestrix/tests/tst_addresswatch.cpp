#include "fakes/TrackerFixture.h"

#include "core/LinkStatus.h"
#include "core/PublicAddressLookup.h"
#include "feedback/EventLog.h"
#include "publish/AddressProbe.h"

#include <QtTest>

namespace {

// Answers every question with the address a test gives, on the next pass.
class AnsweringLookup final : public PublicAddressLookup
{
public:
    AnsweringLookup(Scheduler &scheduler, QString answer) : m_scheduler(scheduler), m_answer(std::move(answer)) {}
    void lookup(PublicAddressMethod, const QString &, const QString &local) override
    {
        asked << local;
        m_scheduler.post([this] { emit answered(m_answer, QStringLiteral("stun.test")); });
    }
    void cancel() override {}
    bool isBusy() const override { return false; }
    QStringList asked;

private:
    Scheduler &m_scheduler;
    QString m_answer;
};

// A tracker whose links are the hosts a row gives: the probe holds a
// line to an FTP server or a mailbox, and follows the fake watcher of the
// kernel's default route otherwise.
struct WatchFixture : TrackerFixture
{
    using TrackerFixture::TrackerFixture;

    FakeAddressWatcher &watcher() { return *fakes.addressWatcher; }
    QString text(Control c) const { return tracker->model.text(c); }
    QStringList probeConnects() const { return fakes.tcpSocket->calls.filter(QStringLiteral("connect ")); }

    void start(const QStringList &hosts, bool mailbox, const QByteArray &settings = {})
    {
        writeIni("[Kestrix]\r\nLOGReset=True;\r\nLOGConnection=True;\r\n" + settings);
        tracker->StartTracker();
        for (int n = 1; n <= hosts.size(); ++n) {
            if (hosts.at(n - 1).isEmpty())
                continue;
            LinkProfile &link = records.links[n];
            link.Active = true;
            link.RemoteHost = hosts.at(n - 1);
            link.Template = QStringLiteral("t%1.htm").arg(n);
            writeFile(link.Template, "IP NOT.ON.LINE.NOW");
        }
        if (mailbox) {
            records.mailboxes[1].POPActive = true;
            records.mailboxes[1].POPServer = QStringLiteral("mail1");
        }
        scheduler.advance(AddressProbe::FirstProbeDelay);
    }
    // The route changes; nothing but the pending notices runs: no time passes.
    void routeChanges(const QString &address)
    {
        watcher().postChange(address);
        scheduler.runPending();
    }
    QStringList watchLog() const
    {
        QStringList texts;
        const QString log = QString::fromLatin1(readFile(EventLog::fileName()));
        for (const QString &line : log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            const QString t = line.mid(line.indexOf(QStringLiteral(": ")) + 2);
            if (t.startsWith(QLatin1String("default route")) || t.startsWith(QLatin1String("local IP"))
                || t.startsWith(QLatin1String("TCP ")))
                texts << t;
        }
        return texts;
    }
};

} // namespace

// Which line the address probe watches, by the kinds of the active links
// and mailboxes, and how it follows the kernel's default route where no
// server is there to hold a line to; in virtual time on the fakes.
class TestAddressWatch : public QObject
{
    Q_OBJECT
private slots:
    void heldLineOrWatcher_data();
    void heldLineOrWatcher();
    void routeChangesAreNoticedAtOnce_data();
    void routeChangesAreNoticedAtOnce();
    void heldLineIgnoresTheWatcher();
    void noRouteAtTheProbe();
    void publicAddressStillPublished();
    void exitStopsTheWatcher();
    void runRightAfterAnAbortUploads();
};

void TestAddressWatch::heldLineOrWatcher_data()
{
    QTest::addColumn<QStringList>("hosts"); // slot order; empty: inactive
    QTest::addColumn<bool>("mailbox");
    QTest::addColumn<QStringList>("connects"); // what the probe connects to
    QTest::addColumn<QString>("address");      // LocalHost afterwards
    QTest::addColumn<QString>("lastUpdate");
    QTest::addColumn<QByteArray>("settings");
    const QString when = QStringLiteral("12/20/26 3:07:45 PM");
    QTest::newRow("folder only") << QStringList{"file:///srv/www"} << false << QStringList() << "198.18.0.2"
                                 << when + " (link#1)" << QByteArray();
    QTest::newRow("sftp and dav") << QStringList{"", "sftp://h:2222", "davs://h/dav/"} << false << QStringList()
                                  << "198.18.0.2" << when + " (link#2)" << QByteArray();
    QTest::newRow("folder beside FTP") << QStringList{"file:///srv/www", "host2"} << false
                                       << QStringList{"connect host2 21"} << "127.0.0.1" << "not connected" << QByteArray();
    QTest::newRow("folder beside FTPS") << QStringList{"file:///srv/www", "", "ftpes://host3"} << false
                                        << QStringList{"connect host3 21"} << "127.0.0.1" << "not connected" << QByteArray();
    QTest::newRow("folder beside a mailbox") << QStringList{"file:///srv/www"} << true
                                             << QStringList{"connect mail1 110"} << "127.0.0.1" << "not connected" << QByteArray();
    QTest::newRow("FTP only, as before") << QStringList{"host1"} << false << QStringList{"connect host1 21"}
                                         << "127.0.0.1" << "not connected" << QByteArray();
    QTest::newRow("nothing active") << QStringList() << false << QStringList() << "127.0.0.1"
                                    << "no active FTP/POP available" << QByteArray();
    // A DNS name needs the address too; with no server to hold a line to,
    // the route gives it.
    QTest::newRow("a DNS name only") << QStringList() << false << QStringList() << "198.18.0.2"
                                     << when + " (default route)"
                                     << QByteArray("DNSName1=home.dyn.example;\r\nDNSServer1=dyn.example;\r\n");
    QTest::newRow("a DNS name beside FTP") << QStringList{"host1"} << false << QStringList{"connect host1 21"}
                                           << "127.0.0.1" << "not connected"
                                           << QByteArray("DNSName1=home.dyn.example;\r\n");
}

void TestAddressWatch::heldLineOrWatcher()
{
    QFETCH(QStringList, hosts);
    QFETCH(bool, mailbox);
    QFETCH(QStringList, connects);
    QFETCH(QString, address);
    QFETCH(QString, lastUpdate);
    QFETCH(QByteArray, settings);
    WatchFixture f;
    f.start(hosts, mailbox, settings);
    QCOMPARE(f.probeConnects(), connects);
    QCOMPARE(f.tracker->addressProbe().holdsConnection(), !connects.isEmpty());
    QCOMPARE(f.text(Control::LocalHost), address);
    QCOMPARE(f.text(Control::LastUpdate), lastUpdate);
    const bool followed = address != QLatin1String("127.0.0.1");
    QCOMPARE(f.tracker->ConnectionUp(), followed);
    // Following the watcher, the probe's timer rests as a held line's does.
    QCOMPARE(f.scheduler.timer("TimerReconnect").isActive(), !followed);
    QCOMPARE(f.watcher().starts, 1);
    // A DNS name gets the address the line has, whichever way it came.
    if (!settings.isEmpty())
        QCOMPARE(f.fakes.dns->requests.size(), followed ? 1 : 0);
}

void TestAddressWatch::routeChangesAreNoticedAtOnce_data()
{
    QTest::addColumn<QStringList>("changes"); // what the route does, in turn; empty: it goes
    QTest::addColumn<bool>("autoOnline");
    QTest::addColumn<QString>("address");    // LocalHost at the end
    QTest::addColumn<QString>("lastUpdate"); // its text at the end
    QTest::addColumn<bool>("up");
    QTest::addColumn<bool>("onlineRun");     // an online run was started
    QTest::addColumn<QStringList>("log");
    const QString when = QStringLiteral("12/20/26 3:07:45 PM (link#1)");
    const QStringList first{"default route leaves from 198.18.0.2", "local IP changed from 127.0.0.1 to 198.18.0.2"};
    QTest::newRow("route goes") << QStringList{""} << true << "127.0.0.1" << "connection lost [reconnect active]"
                                << false << false << first + QStringList{"default route gone"};
    QTest::newRow("route back, same address")
        << QStringList{"", "198.18.0.2"} << true << "198.18.0.2" << when << true << false
        << first + QStringList{"default route gone", "default route leaves from 198.18.0.2"};
    QTest::newRow("new address with AutoONline")
        << QStringList{"198.18.0.9"} << true << "198.18.0.9" << when << true << true
        << first + QStringList{"default route leaves from 198.18.0.9", "local IP changed from 198.18.0.2 to 198.18.0.9"};
    QTest::newRow("new address without AutoONline")
        << QStringList{"198.18.0.9"} << false << "198.18.0.9" << when << true << false
        << first + QStringList{"default route leaves from 198.18.0.9", "local IP changed from 198.18.0.2 to 198.18.0.9"};
    QTest::newRow("route back with a new address")
        << QStringList{"", "198.19.1.1"} << true << "198.19.1.1" << when << true << true
        << first + QStringList{"default route gone", "default route leaves from 198.19.1.1",
                               "local IP changed from 198.18.0.2 to 198.19.1.1"};
    QTest::newRow("IPv6 source") << QStringList{"2001:db8::5"} << false << "2001:db8::5" << when << true << false
        << first + QStringList{"default route leaves from 2001:db8::5", "local IP changed from 198.18.0.2 to 2001:db8::5"};
}

void TestAddressWatch::routeChangesAreNoticedAtOnce()
{
    QFETCH(QStringList, changes);
    QFETCH(bool, autoOnline);
    QFETCH(QString, address);
    QFETCH(QString, lastUpdate);
    QFETCH(bool, up);
    QFETCH(bool, onlineRun);
    QFETCH(QStringList, log);
    WatchFixture f;
    f.start({QStringLiteral("file:///srv/www")}, false,
            QByteArrayLiteral("AutoONline=") + (autoOnline ? "True" : "False") + ";\r\n");
    // The start-up's own online run, if any, is over before the route moves.
    f.tracker->execute(Command::Abort);
    f.scheduler.runPending();
    QVERIFY(f.tracker->ConnectionUp());
    const int ftpConnectsBefore = int(f.fakes.ftp->calls.filter(QStringLiteral("connect")).size());
    const qint64 before = f.scheduler.elapsed();
    for (const QString &change : changes)
        f.routeChanges(change);
    QCOMPARE(f.scheduler.elapsed(), before);
    QCOMPARE(f.text(Control::LocalHost), address);
    QCOMPARE(f.text(Control::LastUpdate), lastUpdate);
    QCOMPARE(f.tracker->ConnectionUp(), up);
    QCOMPARE(f.tracker->addressProbe().state().gOldIP, address == QLatin1String("127.0.0.1") ? QStringLiteral("198.18.0.2") : address);
    const int ftpConnects = int(f.fakes.ftp->calls.filter(QStringLiteral("connect")).size()) - ftpConnectsBefore;
    QCOMPARE(ftpConnects > 0, onlineRun);
    if (onlineRun)
        QCOMPARE(f.fakes.ftp->calls.filter(QStringLiteral("connect")).last(), QStringLiteral("connect file:///srv/www"));
    QCOMPARE(f.watchLog(), log);
    // No line was ever held.
    QCOMPARE(f.probeConnects(), QStringList());
}

void TestAddressWatch::heldLineIgnoresTheWatcher()
{
    // With an FTP link beside the folder, the held connection is the line
    // as before: the route's notices change nothing.
    WatchFixture f;
    f.start({QStringLiteral("file:///srv/www"), QStringLiteral("host2")}, false);
    f.fakes.tcpSocket->local = QStringLiteral("192.0.2.7");
    f.fakes.tcpSocket->postConnected();
    f.scheduler.runPending();
    QCOMPARE(f.text(Control::LocalHost), QStringLiteral("192.0.2.7"));
    f.routeChanges(QString());
    f.routeChanges(QStringLiteral("198.18.0.9"));
    QCOMPARE(f.text(Control::LocalHost), QStringLiteral("192.0.2.7"));
    QVERIFY(f.tracker->ConnectionUp());
    QCOMPARE(f.probeConnects(), QStringList{"connect host2 21"});
}

void TestAddressWatch::noRouteAtTheProbe()
{
    // No default route when the probe looks: not connected, until the
    // route comes, at once, not at the watch's next tick.
    WatchFixture f;
    f.fakes.addressWatcher->current.clear();
    f.start({QStringLiteral("file:///srv/www")}, false);
    QVERIFY(!f.tracker->ConnectionUp());
    QCOMPARE(f.text(Control::LastUpdate), QStringLiteral("not connected"));
    QCOMPARE(f.text(Control::LocalHost), QStringLiteral("127.0.0.1"));
    QCOMPARE(f.scheduler.timer("TimerReconnect").interval(), AddressProbe::WatchInterval);
    f.routeChanges(QStringLiteral("198.18.0.4"));
    QVERIFY(f.tracker->ConnectionUp());
    QCOMPARE(f.text(Control::LocalHost), QStringLiteral("198.18.0.4"));
}

void TestAddressWatch::publicAddressStillPublished()
{
    // Behind a NAT the address the discovery finds is the one shown and
    // published, whatever the route's own source.
    AnsweringLookup *lookup = nullptr;
    WatchFixture f(false, {}, [&](Scheduler &s) {
        auto l = std::make_unique<AnsweringLookup>(s, QStringLiteral("203.0.113.50"));
        lookup = l.get();
        return l;
    });
    f.fakes.addressWatcher->current = QStringLiteral("192.168.1.20"); // a home network's
    f.start({QStringLiteral("file:///srv/www")}, false, QByteArrayLiteral("PublicAddress=STUN;\r\n"));
    f.scheduler.runPending();
    QVERIFY(lookup);
    QCOMPARE(lookup->asked, QStringList{"192.168.1.20"});
    QCOMPARE(f.text(Control::LocalHost), QStringLiteral("203.0.113.50"));
    QVERIFY(f.tracker->ConnectionUp());
}

void TestAddressWatch::exitStopsTheWatcher()
{
    WatchFixture f;
    f.start({QStringLiteral("file:///srv/www")}, false);
    QVERIFY(f.watcher().running);
    QVERIFY(f.tracker->requestClose());
    f.scheduler.advanceUntil([&] { return f.exited; }, 60000);
    QVERIFY(f.exited);
    QVERIFY(!f.watcher().running);
}

void TestAddressWatch::runRightAfterAnAbortUploads()
{
    // The route goes and comes back with a new address during the pause
    // after an upload: the aborted run's pause must not end the run that
    // starts at once for the new address before it has uploaded.
    WatchFixture f;
    f.fakes.ftp->servers = {FakeFtpClient::Server::Answers};
    f.start({QStringLiteral("file:///srv/www")}, false, QByteArrayLiteral("AutoONline=True;\r\n"));
    QVERIFY(f.scheduler.advanceUntil([&] { return f.scheduler.timer("DisconnectTimer").isActive(); }, 60000));
    QCOMPARE(f.fakes.ftp->uploads.size(), 1);
    f.routeChanges(QString());
    f.routeChanges(QStringLiteral("198.18.0.9"));
    QCOMPARE(f.tracker->publish().state().gLink, qint16(1));
    QVERIFY(f.scheduler.advanceUntil([&] { return f.tracker->publish().state().gLink == 0; }, 60000));
    QCOMPARE(f.fakes.ftp->uploads.size(), 2);
    QCOMPARE(f.text(Control::Kestrixstatus), QStringLiteral("Online"));
    QCOMPARE(f.records.links[1].LastStatus, LinkStatus::Online);
}

QTEST_GUILESS_MAIN(TestAddressWatch)
#include "tst_addresswatch.moc"
