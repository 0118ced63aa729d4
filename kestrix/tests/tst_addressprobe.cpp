#include "fakes/TrackerFixture.h"

#include "core/Scheduler.h"
#include "feedback/EventLog.h"
#include "publish/AddressProbe.h"
#include "core/LinkStatus.h"
#include "publish/ProbeEndpoint.h"

#include <QtTest>

#include <optional>

using Server = FakeFtpClient::Server;

namespace {

// How the held line went away before the next connect.
enum class LineEnd { ClosedByPeer, Broke, ConnectTimedOut, RunFailed };

// What happens while the address probe waits for the system's count.
enum class MeanWhile { Nothing, NextProbe, RefreshIP, Exit };

// A tracker whose address probe runs on the fake TCP client: links are
// "host<n>", mailboxes "mail<n>"; every probe target shows in the fake's
// calls as "connect <host> <port>".
struct ProbeFixture : TrackerFixture
{
    FakeTcpClient &tcp() { return *fakes.tcpSocket; }
    FakeFtpClient &ftp() { return *fakes.ftp; }
    TrackerState &state() { return records.state; }
    MainWindowModel &model() { return tracker->model; }
    const AddressProbe &probe() const { return tracker->addressProbe(); }

    // Starts with the global settings given as INI lines.
    void start(const QByteArray &settings = {})
    {
        writeIni("[Kestrix]\r\n" + settings);
        tracker->StartTracker();
    }
    void activateLink(int n)
    {
        LinkProfile &link = records.links[n];
        link.Active = true;
        link.RemoteHost = QStringLiteral("host%1").arg(n);
        link.Template = QStringLiteral("t%1.htm").arg(n);
        QFile t(path(link.Template));
        if (t.open(QIODevice::WriteOnly))
            t.write("IP NOT.ON.LINE.NOW");
    }
    void activateMailbox(int n)
    {
        MailboxProfile &box = records.mailboxes[n];
        box.POPActive = true;
        box.POPServer = QStringLiteral("mail%1").arg(n);
    }

    QStringList connects() const
    {
        QStringList targets;
        for (const QString &call : fakes.tcpSocket->calls) {
            if (call.startsWith(QLatin1String("connect ")))
                targets << call.mid(8);
        }
        return targets;
    }
    int ftpConnects() const { return int(fakes.ftp->calls.filter(QStringLiteral("connect")).size()); }
    // Moves time on until the probe starts another connect.
    bool advanceToNextConnect(qint64 limitMs = 60000)
    {
        const auto before = connects().size();
        return scheduler.advanceUntil([&] { return connects().size() > before; }, limitMs);
    }

    // Notices of the probe connection, delivered at once.
    void connected(const QString &localAddress = QStringLiteral("192.0.2.7"))
    {
        tcp().local = localAddress;
        tcp().postConnected();
        scheduler.runPending();
    }
    void closedByPeer()
    {
        tcp().postClosedByPeer();
        scheduler.runPending();
    }
    // The connect failed, or the open connection broke: the socket stays
    // in its error state until it is closed, as the real one does.
    void failed()
    {
        FakeTcpClient *socket = &tcp();
        scheduler.post([socket] {
            socket->socketState = 9;
            emit socket->error(10061, QStringLiteral("Connection refused"));
        });
        scheduler.runPending();
    }

    Colour lastUpdateColour() const { return tracker->model.control(Control::LastUpdate).background; }
    QString text(Control c) const { return tracker->model.text(c); }

    // The log's texts without their stamps.
    QStringList logTexts() const
    {
        QStringList texts;
        const QString log = QString::fromLatin1(readFile(EventLog::fileName()));
        for (const QString &line : log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            texts << line.mid(line.indexOf(QStringLiteral(": ")) + 2);
        return texts;
    }
    QStringList probeLogTexts() const
    {
        QStringList texts;
        for (const QString &t : logTexts()) {
            if (t.startsWith(QLatin1String("TCP ")) || t.startsWith(QLatin1String("local IP ")))
                texts << t;
        }
        return texts;
    }
};

bool isIdle(ProbeFixture &f)
{
    return f.tracker->publish().state().gLink == 0;
}

} // namespace

Q_DECLARE_METATYPE(LineEnd)
Q_DECLARE_METATYPE(LineState::Moment)
Q_DECLARE_METATYPE(MeanWhile)
Q_DECLARE_METATYPE(std::optional<int>)

// The address probe: the held TCP connection that tells the machine's
// address, in virtual time on the fake TCP client.
class TestAddressProbe : public QObject
{
    Q_OBJECT
private slots:
    void lineMoments_data();
    void lineMoments();
    void lineMomentFollowsTheProbe();
    void firstProbeAfterStart_data();
    void firstProbeAfterStart();
    void reconnectWithSameAddress();
    void runCutOffByTheLineRunsAgain_data();
    void runCutOffByTheLineRunsAgain();
    void newAddressStartsRunOnlyAfterCutOff_data();
    void newAddressStartsRunOnlyAfterCutOff();
    void rotation_data();
    void rotation();
    void outOfRangeLastConnection_data();
    void outOfRangeLastConnection();
    void refusedHostsAreSkippedWithinOneProbe();
    void refusedHostFieldIsSaidOnce_data();
    void refusedHostFieldIsSaidOnce();
    void serverClosesTheLine();
    void refusedCloseLeavesTheLineHeld();
    void failedConnectKeepsProbing_data();
    void failedConnectKeepsProbing();
    void lostLineAbortsTheRun_data();
    void lostLineAbortsTheRun();
    void refreshAddress_data();
    void refreshAddress();
    void startupSyncAndMailCheck();
    void dialUpGate_data();
    void dialUpGate();
    void countAnsweredLater_data();
    void countAnsweredLater();
    void logLines_data();
    void logLines();
    void loopbackAddressKeepsTheOldOne();
    void greetingIsDropped();
    void hostFields_data();
    void hostFields();
    void probeUsesTheHostFieldsPort();
};

// Each moment of the line: whether it counts as up, and the background
// LastUpdate shows for it.
void TestAddressProbe::lineMoments_data()
{
    QTest::addColumn<LineState::Moment>("moment");
    QTest::addColumn<bool>("up");
    QTest::addColumn<Colour>("colour");
    QTest::newRow("starting") << LineState::Moment::Starting << true << Colour(0x00C0FFFF);
    QTest::newRow("connected") << LineState::Moment::Connected << true << Colour(0x00C0FFFF);
    QTest::newRow("lost") << LineState::Moment::Lost << false << Colour(0x000000FF);
    QTest::newRow("not connected") << LineState::Moment::NotConnected << false << Colour(0x00FF00FF);
    QTest::newRow("asking public") << LineState::Moment::AskingPublicAddress << false << Colour(0x00FF00FF);
}

void TestAddressProbe::lineMoments()
{
    QFETCH(LineState::Moment, moment);
    QFETCH(bool, up);
    QFETCH(Colour, colour);
    LineState line;
    line.set(moment);
    QCOMPARE(line.moment(), moment);
    QCOMPARE(line.ConnectionUp(), up);
    QCOMPARE(AddressProbe::colourOf(moment), colour);
    // Up exactly while LastUpdate has the connected colour.
    QCOMPARE(AddressProbe::colourOf(moment) == ConnectedColour, up);
}

// Through a scripted run of the probe the moment and LastUpdate's colour
// move together, and ConnectionUp follows the moment.
void TestAddressProbe::lineMomentFollowsTheProbe()
{
    ProbeFixture f;
    f.start();
    f.activateLink(1);
    f.ftp().servers = {Server::Silent};
    QList<QPair<LineState::Moment, Colour>> seen;
    QObject::connect(&f.probe(), &AddressProbe::lineStateChanged, [&](LineState::Moment moment) {
        seen.append({moment, f.lastUpdateColour()});
    });
    auto check = [&](bool up, Colour colour) {
        QCOMPARE(f.tracker->ConnectionUp(), up);
        QCOMPARE(f.lastUpdateColour(), colour);
    };
    using M = LineState::Moment;
    using Seen = QList<QPair<M, Colour>>;
    check(true, ConnectedColour);

    f.scheduler.advance(100); // the first probe
    QCOMPARE(seen, (Seen{{M::Lost, AddressProbe::LostColour}, {M::NotConnected, AddressProbe::ProbingColour}}));
    check(false, AddressProbe::ProbingColour);
    seen.clear();

    f.connected();
    QCOMPARE(seen, (Seen{{M::Connected, ConnectedColour}}));
    check(true, ConnectedColour);
    seen.clear();

    f.closedByPeer();
    QCOMPARE(seen, (Seen{{M::Lost, AddressProbe::LostColour}}));
    check(false, AddressProbe::LostColour);
    seen.clear();

    QVERIFY(f.advanceToNextConnect());
    f.connected();
    seen.clear();
    f.failed(); // the held connection breaks
    QCOMPARE(seen, (Seen{{M::Lost, AddressProbe::LostColour}}));
    check(false, AddressProbe::LostColour);
    seen.clear();

    QVERIFY(f.advanceToNextConnect());
    f.connected();
    seen.clear();
    f.tracker->execute(Command::RefreshIP);
    QCOMPARE(seen, (Seen{{M::Lost, AddressProbe::LostColour}}));
    check(false, AddressProbe::LostColour);
}

void TestAddressProbe::firstProbeAfterStart_data()
{
    QTest::addColumn<bool>("autoOnline");
    QTest::newRow("AutoONline") << true;
    QTest::newRow("no AutoONline") << false;
}

void TestAddressProbe::firstProbeAfterStart()
{
    QFETCH(bool, autoOnline);
    ProbeFixture f;
    f.start(QByteArrayLiteral("LOGReset=True;\r\nLOGConnection=True;\r\nAutoONline=") + (autoOnline ? "True" : "False")
            + ";\r\n");
    f.activateLink(1);
    f.ftp().servers = {Server::Silent};
    QCOMPARE(f.tracker->addressProbe().state().gNeedONline, autoOnline);

    // Until the first probe the address counts as known.
    f.scheduler.advance(99);
    QVERIFY(f.connects().isEmpty());
    QVERIFY(f.tracker->ConnectionUp());

    f.scheduler.advance(1);
    QCOMPARE(f.connects(), QStringList{"host1 21"});
    QCOMPARE(f.text(Control::LastUpdate), QStringLiteral("not connected"));
    QCOMPARE(f.lastUpdateColour(), AddressProbe::ProbingColour);
    QVERIFY(!f.tracker->ConnectionUp());
    QCOMPARE(f.state().gKestrixstate, LinkStatus::AddressLost);
    QCOMPARE(f.text(Control::Kestrixstatus), QStringLiteral("Offline"));
    QCOMPARE(f.model().windowIcon(), Picture::IconERROR);
    QVERIFY(f.tracker->addressProbe().state().gReconnecting);
    QCOMPARE(f.tracker->addressProbe().state().gLastConnection, qint16(1));
    QVERIFY(f.scheduler.timer("TimerReconnect").isActive());
    QCOMPARE(f.scheduler.timer("TimerReconnect").interval(), 15000);

    f.connected(QStringLiteral("192.0.2.7"));
    QCOMPARE(f.text(Control::LocalHost), QStringLiteral("192.0.2.7"));
    QCOMPARE(f.tracker->addressProbe().state().gOldIP, QStringLiteral("192.0.2.7"));
    QCOMPARE(f.text(Control::LastUpdate), QStringLiteral("12/20/26 3:07:45 PM (link#1)"));
    QCOMPARE(f.lastUpdateColour(), ConnectedColour);
    QVERIFY(f.tracker->ConnectionUp());
    QVERIFY(!f.scheduler.timer("TimerReconnect").isActive());
    QVERIFY(!f.tracker->addressProbe().state().gReconnecting);
    QVERIFY(!f.state().gDisconnected);
    QVERIFY(!f.tracker->addressProbe().state().gNeedONline);

    QStringList expectedLog{"Kestrix started", "TCP connected to host1", "local IP changed from 127.0.0.1 to 192.0.2.7",
                            "Offline "};
    if (autoOnline) {
        // The online run is under way; the status line kept its text for it.
        QCOMPARE(f.ftp().calls, QStringList{"connect host1"});
        QCOMPARE(f.tracker->publish().state().gLink, qint16(1));
        QCOMPARE(f.text(Control::Kestrixstatus), QStringLiteral("going Online..."));
        expectedLog << "going Online... ";
    } else {
        QVERIFY(f.ftp().calls.isEmpty());
        QCOMPARE(f.state().gKestrixstate, LinkStatus::Offline);
        QCOMPARE(f.text(Control::Kestrixstatus), QStringLiteral("Offline"));
        QCOMPARE(f.model().windowIcon(), Picture::IconOFF);
    }
    QCOMPARE(f.logTexts(), expectedLog);
}

void TestAddressProbe::reconnectWithSameAddress()
{
    ProbeFixture f;
    f.start("AutoONline=True;\r\n");
    f.activateLink(1);
    f.ftp().servers = {Server::Answers};
    f.scheduler.advance(100);
    f.connected();
    QVERIFY(f.scheduler.advanceUntil([&] { return isIdle(f); }, 60000));
    QCOMPARE(f.text(Control::Kestrixstatus), QStringLiteral("Online"));
    QCOMPARE(f.ftpConnects(), 1);

    // The line breaks and comes back with the same address: no new run, and
    // the status line shows the last run's result again.
    f.failed();
    QVERIFY(f.state().gDisconnected);
    QVERIFY(f.advanceToNextConnect());
    QCOMPARE(f.state().gKestrixstate, LinkStatus::AddressLost);
    QCOMPARE(f.model().windowIcon(), Picture::IconERROR);
    f.connected();
    QCOMPARE(f.ftpConnects(), 1);
    QCOMPARE(f.state().gKestrixstate, LinkStatus::Online);
    QCOMPARE(f.text(Control::Kestrixstatus), QStringLiteral("Online"));
    QCOMPARE(f.model().windowIcon(), Picture::IconON);
    QVERIFY(!f.state().gDisconnected);
}

void TestAddressProbe::runCutOffByTheLineRunsAgain_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("slot");
    QTest::newRow("online, all links") << true << 0;
    QTest::newRow("online, link 2 alone") << true << 2;
    QTest::newRow("offline, all links") << false << 0;
}

void TestAddressProbe::runCutOffByTheLineRunsAgain()
{
    // A run the lost line cut off is not the last completed one: when the
    // line comes back with the same address, the status line does not go
    // back to the earlier result, and the same run goes out once more.
    QFETCH(bool, online);
    QFETCH(int, slot);
    ProbeFixture f;
    f.start();
    f.activateLink(1);
    f.activateLink(2);
    f.ftp().servers = {Server::Answers, Server::Answers, Server::Silent, Server::Answers};
    f.scheduler.advance(100);
    f.connected();
    f.tracker->execute(Command::Online);
    QVERIFY(f.scheduler.advanceUntil([&] { return isIdle(f); }, 120000));
    QCOMPARE(f.text(Control::Kestrixstatus), QStringLiteral("Online"));
    QCOMPARE(f.ftpConnects(), 2);

    // The run under test waits on a server that never answers; the line
    // breaks meanwhile.
    f.tracker->handle([&] { online ? f.tracker->publish().GoOnline(slot) : f.tracker->publish().GoOffline(slot); });
    QCOMPARE(f.ftpConnects(), 3);
    f.failed();
    QVERIFY(f.advanceToNextConnect());
    QVERIFY(isIdle(f));
    f.connected();
    QCOMPARE(f.ftpConnects(), 4);
    QCOMPARE(f.tracker->publish().state().RunOnline, online);
    QCOMPARE(int(f.tracker->publish().state().gLink), slot == 0 ? 1 : slot);
    QVERIFY(f.text(Control::Kestrixstatus) != QStringLiteral("Online"));
    QVERIFY(f.scheduler.advanceUntil([&] { return isIdle(f); }, 120000));
    QCOMPARE(f.text(Control::Kestrixstatus), online ? QStringLiteral("Online") : QStringLiteral("Offline"));

    // Once is enough: the next return of the line starts nothing.
    const int runs = f.ftpConnects();
    f.closedByPeer();
    f.scheduler.advance(800);
    f.connected();
    QCOMPARE(f.ftpConnects(), runs);
}

void TestAddressProbe::newAddressStartsRunOnlyAfterCutOff_data()
{
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::addColumn<bool>("autoOnline");
    QTest::addColumn<bool>("runExpected");
    QTest::newRow("server closed the line") << LineEnd::ClosedByPeer << true << false;
    QTest::newRow("line broke") << LineEnd::Broke << true << true;
    QTest::newRow("line broke, AutoONline off") << LineEnd::Broke << false << false;
    QTest::newRow("connect timed out") << LineEnd::ConnectTimedOut << true << true;
    QTest::newRow("connect timed out, AutoONline off") << LineEnd::ConnectTimedOut << false << false;
    QTest::newRow("publication failed") << LineEnd::RunFailed << true << true;
}

void TestAddressProbe::newAddressStartsRunOnlyAfterCutOff()
{
    QFETCH(LineEnd, lineEnd);
    QFETCH(bool, autoOnline);
    QFETCH(bool, runExpected);
    ProbeFixture f;
    f.start(autoOnline ? "AutoONline=True;\r\n" : "");
    f.activateLink(1);
    if (lineEnd == LineEnd::RunFailed)
        f.ftp().servers = {Server::RefusesLogon, Server::Answers};
    else
        f.ftp().servers = {Server::Answers};
    f.scheduler.advance(100);
    f.connected(QStringLiteral("192.0.2.7"));
    QCOMPARE(f.ftpConnects(), autoOnline ? 1 : 0);
    QVERIFY(f.scheduler.advanceUntil([&] { return isIdle(f); }, 120000));
    QCOMPARE(f.state().gDisconnected, lineEnd == LineEnd::RunFailed);
    const int runsBefore = f.ftpConnects();

    switch (lineEnd) {
    case LineEnd::ClosedByPeer:
    case LineEnd::RunFailed:
        f.closedByPeer();
        f.scheduler.advance(800);
        break;
    case LineEnd::Broke:
        f.failed();
        QVERIFY(f.advanceToNextConnect());
        break;
    case LineEnd::ConnectTimedOut:
        // The server closes; the connect to it again never completes.
        f.closedByPeer();
        f.scheduler.advance(800);
        QVERIFY(f.tracker->addressProbe().state().gReconnecting);
        QVERIFY(f.advanceToNextConnect());
        break;
    }
    QCOMPARE(f.connects().last(), QStringLiteral("host1 21"));
    f.connected(QStringLiteral("192.0.2.99"));
    QCOMPARE(f.tracker->addressProbe().state().gOldIP, QStringLiteral("192.0.2.99"));
    QCOMPARE(f.ftpConnects(), runsBefore + (runExpected ? 1 : 0));
    QCOMPARE(f.tracker->publish().state().gLink, qint16(runExpected ? 1 : 0));
}

void TestAddressProbe::rotation_data()
{
    QTest::addColumn<QList<int>>("activeLinks");
    QTest::addColumn<QList<int>>("activeMailboxes");
    // The target of each probe, 15 s apart; empty: nothing contacted.
    QTest::addColumn<QStringList>("targets");
    QTest::newRow("links 1 and 2, mailbox 1")
        << QList<int>{1, 2} << QList<int>{1} << QStringList{"host1 21", "host2 21", "mail1 110", "", "host1 21"};
    QTest::newRow("link 5") << QList<int>{5} << QList<int>{} << QStringList{"host5 21", "", "host5 21"};
    QTest::newRow("mailboxes 2 and 5") << QList<int>{} << QList<int>{2, 5}
                                       << QStringList{"mail2 110", "mail5 110", "", "mail2 110"};
    QTest::newRow("link 3 and mailbox 4") << QList<int>{3} << QList<int>{4}
                                          << QStringList{"host3 21", "mail4 110", "", "host3 21"};
    QTest::newRow("nothing active") << QList<int>{} << QList<int>{} << QStringList{"", "", ""};
}

void TestAddressProbe::rotation()
{
    QFETCH(QList<int>, activeLinks);
    QFETCH(QList<int>, activeMailboxes);
    QFETCH(QStringList, targets);
    ProbeFixture f;
    f.start();
    for (int n : activeLinks)
        f.activateLink(n);
    for (int n : activeMailboxes)
        f.activateMailbox(n);
    const bool nothingActive = activeLinks.isEmpty() && activeMailboxes.isEmpty();

    // Every server is silent: each probe gives up on the previous attempt.
    for (int i = 0; i < targets.size(); ++i) {
        const auto before = f.connects().size();
        f.scheduler.advance(i == 0 ? 100 : 15000);
        const QString target = f.connects().size() > before ? f.connects().last() : QString();
        QCOMPARE(target, targets[i]);
        QCOMPARE(f.connects().size(), before + (target.isEmpty() ? 0 : 1));
        QCOMPARE(f.lastUpdateColour(), AddressProbe::ProbingColour);
        QCOMPARE(f.text(Control::LastUpdate),
                 nothingActive ? QStringLiteral("no active FTP/POP available") : QStringLiteral("not connected"));
        QVERIFY(f.scheduler.timer("TimerReconnect").isActive());
        QCOMPARE(f.scheduler.timer("TimerReconnect").interval(), 15000);
        // A connect that did not complete before the next probe counts as
        // being cut off.
        if (i > 0 && !targets[i - 1].isEmpty())
            QVERIFY(f.state().gDisconnected);
    }
    // A pending attempt is closed before the next one starts.
    if (activeLinks == QList<int>{1, 2}) {
        QCOMPARE(f.tcp().calls, (QStringList{"connect host1 21", "close", "connect host2 21", "close",
                                             "connect mail1 110", "close", "connect host1 21"}));
    }
}

void TestAddressProbe::outOfRangeLastConnection_data()
{
    QTest::addColumn<int>("last");
    QTest::newRow("above 5") << 9;
    QTest::newRow("below -5") << -7;
}

void TestAddressProbe::outOfRangeLastConnection()
{
    QFETCH(int, last);
    ProbeFixture f;
    f.start();
    f.activateLink(2);
    // No probe leaves the rotation here: it is put there by hand.
    const_cast<AddressProbe &>(f.probe()).m_state.gLastConnection = qint16(last);
    f.scheduler.advance(100);
    QCOMPARE(f.connects(), QStringList{"host2 21"});
}

void TestAddressProbe::refusedHostsAreSkippedWithinOneProbe()
{
    ProbeFixture f;
    f.start();
    f.activateLink(1);
    f.activateLink(3);
    f.activateMailbox(2);
    f.tcp().connectResult = CallResult::failure(ComponentError::InvalidArgument, QStringLiteral("Invalid host"));
    f.scheduler.advance(100);
    QCOMPARE(f.connects(), (QStringList{"host1 21", "host3 21", "mail2 110"}));
    QCOMPARE(f.tracker->addressProbe().state().gLastConnection, qint16(0));
    QVERIFY(!f.tracker->ConnectionUp());

    // Accepted again: the rotation starts over at the first link.
    f.tcp().connectResult = CallResult::success();
    f.scheduler.advance(15000);
    QCOMPARE(f.connects().last(), QStringLiteral("host1 21"));
    QCOMPARE(f.tracker->addressProbe().state().gLastConnection, qint16(1));
}

void TestAddressProbe::refusedHostFieldIsSaidOnce_data()
{
    QTest::addColumn<bool>("mailbox");
    QTest::addColumn<QString>("said");
    QTest::newRow("link") << false << "address probe skips RemoteHost1: Invalid host";
    QTest::newRow("mailbox") << true << "address probe skips POPServer1: Invalid host";
}

void TestAddressProbe::refusedHostFieldIsSaidOnce()
{
    QFETCH(bool, mailbox);
    QFETCH(QString, said);
    ProbeFixture f;
    f.start(QByteArrayLiteral("LOGReset=True;\r\nLOGConnection=True;\r\n"));
    if (mailbox)
        f.activateMailbox(1);
    else
        f.activateLink(1);
    f.tcp().connectResult = CallResult::failure(ComponentError::InvalidArgument, QStringLiteral("Invalid host"));
    f.scheduler.advance(100);
    QCOMPARE(f.model().text(Control::StatusPanel3), said);
    // The probes after it skip the field without a word.
    f.model().setText(Control::StatusPanel3, QString());
    f.scheduler.advance(3 * 15000);
    QVERIFY(f.connects().size() >= 2);
    QCOMPARE(f.model().text(Control::StatusPanel3), QString());
    const QString log = QString::fromLatin1(f.readFile(EventLog::fileName()));
    QCOMPARE(log.count(said + QStringLiteral("\r\n")), 1);
}

void TestAddressProbe::serverClosesTheLine()
{
    ProbeFixture f;
    f.start();
    f.activateLink(1);
    f.activateLink(2);
    f.scheduler.advance(100);
    f.scheduler.advance(15000);
    QCOMPARE(f.connects().last(), QStringLiteral("host2 21"));
    f.scheduler.advance(3000);
    f.connected();
    const QString stamp = f.text(Control::LastUpdate);
    QCOMPARE(stamp, QStringLiteral("12/20/26 3:08:03 PM (link#2)"));

    f.closedByPeer();
    QCOMPARE(f.text(Control::LocalHost), QStringLiteral("127.0.0.1"));
    QCOMPARE(f.text(Control::LastUpdate), stamp);
    QCOMPARE(f.lastUpdateColour(), AddressProbe::LostColour);
    QVERIFY(!f.tracker->ConnectionUp());
    QCOMPARE(f.scheduler.timer("TimerReconnect").interval(), 800);
    QVERIFY(f.scheduler.timer("TimerReconnect").isActive());
    QCOMPARE(f.tracker->addressProbe().state().gLastConnection, qint16(1));

    // The same server again, 800 ms later.
    const auto before = f.connects().size();
    f.scheduler.advance(799);
    QCOMPARE(f.connects().size(), before);
    f.scheduler.advance(1);
    QCOMPARE(f.connects().last(), QStringLiteral("host2 21"));
    QCOMPARE(f.text(Control::LastUpdate), QStringLiteral("not connected"));
}

void TestAddressProbe::refusedCloseLeavesTheLineHeld()
{
    // A close refused while the mail check runs leaves the held connection
    // alone: no reconnect follows, so nothing that runs on the line is
    // aborted as if it had been lost.
    ProbeFixture f;
    f.start();
    f.activateLink(1);
    f.scheduler.advance(100);
    f.connected();
    QVERIFY(!f.scheduler.timer("TimerReconnect").isActive());
    f.fakes.pop->connState = ConnectionState::Connected;
    const auto before = f.connects().size();
    QVERIFY(!f.tracker->requestClose());
    QCOMPARE(f.fakes.tcpSocket->socketState, 7);
    QCOMPARE(f.lastUpdateColour(), ConnectedColour);
    QVERIFY(!f.scheduler.timer("TimerReconnect").isActive());
    f.scheduler.advance(20000);
    QCOMPARE(f.connects().size(), before);
    QVERIFY(f.tracker->ConnectionUp());
}

void TestAddressProbe::failedConnectKeepsProbing_data()
{
    QTest::addColumn<bool>("autoOnline");
    QTest::newRow("AutoONline") << true;
    QTest::newRow("no AutoONline") << false;
}

void TestAddressProbe::failedConnectKeepsProbing()
{
    QFETCH(bool, autoOnline);
    ProbeFixture f;
    f.start(autoOnline ? "AutoONline=True;\r\n" : "");
    f.activateLink(1);
    f.activateLink(2);
    f.scheduler.advance(100);
    f.scheduler.advance(5000);
    f.failed();
    // The probe's own texts stay; the next probe comes 15 s after the failure.
    QCOMPARE(f.text(Control::LastUpdate), QStringLiteral("not connected"));
    QCOMPARE(f.lastUpdateColour(), AddressProbe::ProbingColour);
    QCOMPARE(f.text(Control::LocalHost), QStringLiteral("127.0.0.1"));
    QCOMPARE(f.model().windowIcon(), Picture::IconERROR);
    QCOMPARE(f.state().gDisconnected, autoOnline);
    QCOMPARE(f.scheduler.timer("TimerReconnect").interval(), 15000);
    f.scheduler.advance(14999);
    QCOMPARE(f.connects(), QStringList{"host1 21"});
    f.scheduler.advance(1);
    QCOMPARE(f.connects(), (QStringList{"host1 21", "host2 21"}));
    // The failed socket was closed before the next connect.
    QCOMPARE(f.tcp().calls, (QStringList{"connect host1 21", "close", "connect host2 21"}));
}

void TestAddressProbe::lostLineAbortsTheRun_data()
{
    QTest::addColumn<bool>("mailWaiting");
    QTest::addColumn<QByteArray>("logonTimeout");
    // When the run ends: the probe 15 s after the break aborts it, or the
    // step's time-out comes first, leaves the run standing and restarts
    // the probe's watch.
    QTest::addColumn<int>("abortedAt");
    QTest::newRow("no mail") << false << QByteArray("60") << 3100 + 15000;
    QTest::newRow("mail waiting") << true << QByteArray("60") << 3100 + 15000;
    QTest::newRow("time-out first") << false << QByteArray("10") << 100 + 10000 + 15000;
}

void TestAddressProbe::lostLineAbortsTheRun()
{
    QFETCH(bool, mailWaiting);
    QFETCH(QByteArray, logonTimeout);
    QFETCH(int, abortedAt);
    ProbeFixture f;
    f.start("AutoONline=True;\r\nLogonTimeout=" + logonTimeout + ";\r\n");
    f.activateLink(1);
    f.ftp().servers = {Server::Hangs};
    f.scheduler.advance(100);
    f.connected();
    QVERIFY(f.scheduler.advanceUntil([&] { return f.state().gKestrixstate == LinkStatus::Uploading; }, 30000));
    if (mailWaiting) {
        f.records.mailboxes[1].POPActive = true;
        f.model().setText(mailBoxCount(1), QStringLiteral("3"));
    }
    const Picture errorIcon = mailWaiting ? Picture::IconERRORmail : Picture::IconERROR;

    // The held line breaks during the upload.
    f.failed();
    QCOMPARE(f.text(Control::LocalHost), QStringLiteral("127.0.0.1"));
    QCOMPARE(f.model().windowIcon(), errorIcon);
    QCOMPARE(f.text(Control::LastUpdate), QStringLiteral("connection lost [reconnect active]"));
    QCOMPARE(f.lastUpdateColour(), AddressProbe::LostColour);
    QVERIFY(!f.tracker->ConnectionUp());
    QVERIFY(f.state().gDisconnected);
    QCOMPARE(f.scheduler.timer("TimerReconnect").interval(), 15000);
    // The run goes on until the next probe.
    QCOMPARE(f.tracker->publish().state().gLink, qint16(1));

    QCOMPARE(f.scheduler.elapsed(), 3100);
    QVERIFY(f.scheduler.advanceUntil([&] { return isIdle(f); }, 30000));
    QCOMPARE(f.scheduler.elapsed(), abortedAt);
    QCOMPARE(f.model().control(linkBox(1)).picture, Picture::IconERROR);
    QVERIFY(f.ftp().calls.contains(QStringLiteral("cancel")));
    QVERIFY(!f.scheduler.timer("TimerFatal").isActive());
    // Code 17 has no text of its own: the status line keeps the abort's.
    QCOMPARE(f.state().gKestrixstate, LinkStatus::AddressLost);
    QCOMPARE(f.text(Control::Kestrixstatus), QStringLiteral("timeout..."));
    QCOMPARE(f.model().windowIcon(), errorIcon);
    QCOMPARE(f.text(Control::LastUpdate), QStringLiteral("not connected"));
    QVERIFY(f.scheduler.timer("TimerReconnect").isActive());
    QCOMPARE(f.scheduler.timer("TimerReconnect").interval(), 15000);
}

void TestAddressProbe::refreshAddress_data()
{
    // The probe state when Refresh IP is given: 0 connected to link 2,
    // 1 a connect to link 1 pending, 2 no connection at all.
    QTest::addColumn<int>("situation");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("target");
    QTest::newRow("open connection") << 0 << 800 << "host2 21";
    QTest::newRow("connect pending") << 1 << 800 << "host1 21";
    QTest::newRow("no connection") << 2 << 100 << "host1 21";
}

void TestAddressProbe::refreshAddress()
{
    QFETCH(int, situation);
    QFETCH(int, interval);
    QFETCH(QString, target);
    ProbeFixture f;
    f.start();
    if (situation != 2) {
        f.activateLink(1);
        f.activateLink(2);
    }
    f.scheduler.advance(100);
    if (situation == 0) {
        f.scheduler.advance(15000);
        f.connected();
        QCOMPARE(f.tracker->addressProbe().state().gLastConnection, qint16(2));
    } else if (situation == 2) {
        QCOMPARE(f.text(Control::LastUpdate), QStringLiteral("no active FTP/POP available"));
        f.activateLink(1);
    }
    const bool disconnected = f.state().gDisconnected;
    const auto callsBefore = f.tcp().calls.size();

    f.tracker->execute(Command::RefreshIP);
    QCOMPARE(f.text(Control::LastUpdate), QStringLiteral("refreshing IP"));
    QCOMPARE(f.lastUpdateColour(), AddressProbe::LostColour);
    QVERIFY(!f.tracker->ConnectionUp());
    QCOMPARE(f.tcp().socketState, 0);
    QCOMPARE(f.tcp().calls.mid(callsBefore), situation == 2 ? QStringList{} : QStringList{"close"});
    QCOMPARE(f.state().gDisconnected, disconnected);
    QVERIFY(f.scheduler.timer("TimerReconnect").isActive());
    QCOMPARE(f.scheduler.timer("TimerReconnect").interval(), interval);

    f.scheduler.advance(interval - 1);
    QCOMPARE(f.tcp().calls.size(), callsBefore + (situation == 2 ? 0 : 1));
    f.scheduler.advance(1);
    QCOMPARE(f.connects().last(), target);
    // A refresh that cut a pending connect short counts as cut off.
    if (situation == 1)
        QVERIFY(f.state().gDisconnected);
}

void TestAddressProbe::startupSyncAndMailCheck()
{
    ProbeFixture f;
    f.start("NTPactive=True;\r\nAutoSyncStartup=True;\r\nMailCheckStartup=True;\r\n");
    f.activateMailbox(1);
    QVERIFY(f.tracker->addressProbe().state().gNeedTimeSync);
    QVERIFY(f.tracker->addressProbe().state().gNeedMailCheck);

    // A failed connect leaves both pending.
    f.scheduler.advance(100);
    QCOMPARE(f.connects(), QStringList{"mail1 110"});
    f.failed();
    QVERIFY(f.tracker->addressProbe().state().gNeedTimeSync);
    QVERIFY(f.tracker->addressProbe().state().gNeedMailCheck);

    // The first connect starts them, once.
    QVERIFY(f.advanceToNextConnect());
    QCOMPARE(f.connects().last(), QStringLiteral("mail1 110"));
    f.connected();
    QCOMPARE(f.text(Control::LastUpdate), QStringLiteral("12/20/26 3:08:15 PM (mail#1)"));
    QVERIFY(!f.tracker->addressProbe().state().gNeedTimeSync);
    QVERIFY(!f.tracker->addressProbe().state().gNeedMailCheck);
    f.closedByPeer();
    f.scheduler.advance(800);
    f.connected();
    QVERIFY(!f.tracker->addressProbe().state().gNeedTimeSync);
    QVERIFY(!f.tracker->addressProbe().state().gNeedMailCheck);
}

void TestAddressProbe::dialUpGate_data()
{
    QTest::addColumn<bool>("dialOnDemand");
    QTest::addColumn<std::optional<int>>("count");
    QTest::addColumn<bool>("probes");
    QTest::newRow("count fails") << false << std::optional<int>() << true;
    QTest::newRow("no connection up") << false << std::optional<int>(0) << false;
    QTest::newRow("one connection up") << false << std::optional<int>(1) << true;
    QTest::newRow("DialOnDemand, no connection up") << true << std::optional<int>(0) << true;
}

void TestAddressProbe::dialUpGate()
{
    QFETCH(bool, dialOnDemand);
    QFETCH(std::optional<int>, count);
    QFETCH(bool, probes);
    ProbeFixture f;
    f.start(dialOnDemand ? "DialOnDemand=True;\r\n" : "");
    QCOMPARE(f.records.settings.DialOnDemand, dialOnDemand);
    f.activateLink(1);
    int counted = 0;
    f.dialUpService->count = [&] {
        ++counted;
        return QtFuture::makeReadyFuture(count);
    };

    f.scheduler.advance(100);
    f.scheduler.advance(15000);
    f.scheduler.advance(15000);
    // With DialOnDemand nothing is asked.
    QCOMPARE(counted, dialOnDemand ? 0 : 3);
    // Link 1 alone: the second probe is the empty one of the rotation.
    QCOMPARE(f.connects(), probes ? (QStringList{"host1 21", "host1 21"}) : QStringList{});
    QCOMPARE(f.text(Control::LastUpdate), QStringLiteral("not connected"));
    QCOMPARE(f.lastUpdateColour(), AddressProbe::ProbingColour);
    QVERIFY(f.scheduler.timer("TimerReconnect").isActive());
    QCOMPARE(f.scheduler.timer("TimerReconnect").interval(), 15000);
}

void TestAddressProbe::countAnsweredLater_data()
{
    QTest::addColumn<MeanWhile>("meanWhile");
    QTest::addColumn<std::optional<int>>("count");
    QTest::addColumn<QStringList>("connects");
    const QStringList link1{"host1 21"};
    QTest::newRow("one connection up") << MeanWhile::Nothing << std::optional<int>(1) << link1;
    QTest::newRow("no connection up") << MeanWhile::Nothing << std::optional<int>(0) << QStringList();
    QTest::newRow("count fails") << MeanWhile::Nothing << std::optional<int>() << link1;
    QTest::newRow("after the next probe asked") << MeanWhile::NextProbe << std::optional<int>(1) << QStringList();
    QTest::newRow("after Refresh IP") << MeanWhile::RefreshIP << std::optional<int>(1) << QStringList();
    QTest::newRow("after the exit") << MeanWhile::Exit << std::optional<int>(1) << QStringList();
}

void TestAddressProbe::countAnsweredLater()
{
    QFETCH(MeanWhile, meanWhile);
    QFETCH(std::optional<int>, count);
    QFETCH(QStringList, connects);
    ProbeFixture f;
    f.start();
    f.activateLink(1);
    QList<std::shared_ptr<QPromise<std::optional<int>>>> asked;
    f.dialUpService->count = [&] {
        asked << std::make_shared<QPromise<std::optional<int>>>();
        asked.last()->start();
        return asked.last()->future();
    };

    f.scheduler.advance(100);
    QCOMPARE(asked.size(), 1);
    // Nothing is contacted before the answer; the watch runs.
    QCOMPARE(f.connects(), QStringList());
    QCOMPARE(f.scheduler.timer("TimerReconnect").interval(), 15000);
    f.scheduler.advance(1000);
    switch (meanWhile) {
    case MeanWhile::Nothing:
        break;
    case MeanWhile::NextProbe:
        f.scheduler.advance(14000);
        QCOMPARE(asked.size(), 2);
        break;
    case MeanWhile::RefreshIP:
        f.tracker->execute(Command::RefreshIP);
        break;
    case MeanWhile::Exit:
        QVERIFY(f.tracker->requestClose());
        QVERIFY(f.exited);
        break;
    }
    asked.first()->addResult(count);
    asked.first()->finish();
    f.scheduler.runPending();
    QCOMPARE(f.connects(), connects);
    QCOMPARE(f.tracker->addressProbe().state().gReconnecting, !connects.isEmpty());
    if (meanWhile == MeanWhile::NextProbe) {
        // The later probe's own answer still counts.
        asked.last()->addResult(count);
        asked.last()->finish();
        QCOMPARE(f.connects(), QStringList{"host1 21"});
    }
}

void TestAddressProbe::logLines_data()
{
    QTest::addColumn<bool>("logLink");
    QTest::newRow("LOGConnection") << true;
    QTest::newRow("LOGMail only") << false;
}

void TestAddressProbe::logLines()
{
    QFETCH(bool, logLink);
    ProbeFixture f;
    f.start(QByteArrayLiteral("LOGReset=True;\r\nLOGMail=True;\r\nLOGConnection=") + (logLink ? "True" : "False")
            + ";\r\n");
    f.activateLink(1);
    f.scheduler.advance(100);
    f.connected(QStringLiteral("192.0.2.7"));
    f.closedByPeer();
    f.scheduler.advance(800);
    // An IPv6 local address shows as its text.
    f.connected(QStringLiteral("2001:db8::7"));
    QCOMPARE(f.text(Control::LocalHost), QStringLiteral("2001:db8::7"));
    QCOMPARE(f.tracker->addressProbe().state().gOldIP, QStringLiteral("2001:db8::7"));
    f.failed();

    QCOMPARE(f.logTexts().value(0), QStringLiteral("Kestrix started"));
    const QStringList expected = logLink
        ? QStringList{"TCP connected to host1", "local IP changed from 127.0.0.1 to 192.0.2.7",
                      "TCP disconnected from host1", "TCP connected to host1",
                      "local IP changed from 192.0.2.7 to 2001:db8::7", "TCP lost connection to host1"}
        : QStringList{};
    QCOMPARE(f.probeLogTexts(), expected);
}

void TestAddressProbe::loopbackAddressKeepsTheOldOne()
{
    ProbeFixture f;
    f.start();
    f.activateLink(1);
    f.scheduler.advance(100);
    f.connected(QStringLiteral("192.0.2.7"));
    f.closedByPeer();
    f.scheduler.advance(800);
    f.connected(QStringLiteral("127.0.0.1"));
    QCOMPARE(f.text(Control::LocalHost), QStringLiteral("127.0.0.1"));
    QCOMPARE(f.tracker->addressProbe().state().gOldIP, QStringLiteral("192.0.2.7"));
    QVERIFY(f.tracker->ConnectionUp());

    // A socket that has no local address left shows as no address.
    f.closedByPeer();
    f.scheduler.advance(800);
    f.connected(QString());
    QCOMPARE(f.text(Control::LocalHost), QStringLiteral("127.0.0.1"));
    QCOMPARE(f.tracker->addressProbe().state().gOldIP, QStringLiteral("192.0.2.7"));
}

void TestAddressProbe::greetingIsDropped()
{
    ProbeFixture f;
    f.start();
    f.activateLink(1);
    f.scheduler.advance(100);
    f.connected();
    f.tcp().postData("220 Welcome\r\n");
    f.scheduler.runPending();
    QCOMPARE(f.tcp().bytesAvailable(), 0);
    QVERIFY(f.tracker->ConnectionUp());
}

void TestAddressProbe::hostFields_data()
{
    QTest::addColumn<bool>("mailbox");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("link host") << false << "ftp.example.net" << "ftp.example.net" << 21;
    QTest::newRow("link host:port") << false << "ftp.example.net:2121" << "ftp.example.net:2121" << 21;
    QTest::newRow("link [v6]:port") << false << "[2001:db8::1]:2121" << "[2001:db8::1]:2121" << 21;
    QTest::newRow("link bare v6") << false << "2001:db8::1" << "2001:db8::1" << 21;
    QTest::newRow("ftp://") << false << "ftp://ftp.example.net" << "ftp.example.net" << 21;
    QTest::newRow("ftpes://") << false << "ftpes://ftp.example.net" << "ftp.example.net" << 21;
    QTest::newRow("ftps://") << false << "ftps://ftp.example.net" << "ftp.example.net" << 990;
    QTest::newRow("FTPS:// with port") << false << "FTPS://ftp.example.net:2990" << "ftp.example.net:2990" << 990;
    QTest::newRow("ftps:// [v6]:port") << false << "ftps://[::1]:2990" << "[::1]:2990" << 990;
    QTest::newRow("blanks around") << false << "  ftps://ftp.example.net " << "ftp.example.net" << 990;
    QTest::newRow("POP scheme on a link") << false << "pop3s://x" << "pop3s://x" << 21;
    QTest::newRow("mailbox host") << true << "mail.example.net" << "mail.example.net" << 110;
    QTest::newRow("mailbox host:port") << true << "mail.example.net:1110" << "mail.example.net:1110" << 110;
    QTest::newRow("pop3://") << true << "pop3://mail.example.net" << "mail.example.net" << 110;
    QTest::newRow("pop3s://") << true << "pop3s://mail.example.net" << "mail.example.net" << 995;
    QTest::newRow("pop3es://") << true << "pop3es://mail.example.net" << "mail.example.net" << 110;
    QTest::newRow("pop3s:// with port") << true << "pop3s://mail.example.net:995" << "mail.example.net:995" << 995;
    QTest::newRow("FTP scheme on a mailbox") << true << "ftps://x" << "ftps://x" << 110;
    QTest::newRow("imap://") << true << "imap://mail.example.net" << "mail.example.net" << 143;
    QTest::newRow("imapes:// with a folder") << true << "imapes://mail.example.net/INBOX" << "mail.example.net" << 143;
    QTest::newRow("imaps:// [v6]:port/folder") << true << "IMAPS://[::1]:1993/Lists/Qt" << "[::1]:1993" << 993;
}

void TestAddressProbe::hostFields()
{
    QFETCH(bool, mailbox);
    QFETCH(QString, field);
    QFETCH(QString, host);
    QFETCH(int, port);
    const ProbeEndpoint endpoint = mailbox ? ProbeEndpoint::forMailbox(field) : ProbeEndpoint::forLink(field);
    QCOMPARE(endpoint.host, host);
    QCOMPARE(endpoint.port, port);
}

void TestAddressProbe::probeUsesTheHostFieldsPort()
{
    ProbeFixture f;
    f.start();
    f.activateLink(1);
    f.activateMailbox(1);
    f.records.links[1].RemoteHost = QStringLiteral("ftps://ftp.example.net");
    f.records.mailboxes[1].POPServer = QStringLiteral("pop3s://mail.example.net:1995");
    f.scheduler.advance(100);
    f.scheduler.advance(15000);
    QCOMPARE(f.connects(), (QStringList{"ftp.example.net 990", "mail.example.net:1995 995"}));
}

QTEST_GUILESS_MAIN(TestAddressProbe)
#include "tst_addressprobe.moc"
