// The DNS names feature on a scripted component and virtual time: which
// addresses go out and when, what a restart sends, how failures wait, and
// what the log says.

#include "fakes/TrackerFixture.h"
#include "fakes/VirtualScheduler.h"

#include "core/RunStateStore.h"
#include "core/TrackerRecords.h"
#include "core/Waits.h"
#include "dns/DnsNames.h"
#include "dns/DnsRetry.h"
#include "config/RunStateFile.h"
#include "mail/MailMarks.h"
#include "feedback/EventLog.h"

#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Stands in for the update client: update() records the request and stays busy until the test ends
// it, so a test decides when and how an update finishes. cancel() only clears the flag and reports
// no outcome.
class ScriptedDnsClient : public DnsNameClient
{
public:
    QList<DnsNameRequest> requests;
    bool busy = false;
    void update(const DnsNameRequest &request) override
    {
        requests.append(request);
        busy = true;
    }
    void cancel() override { busy = false; }
    bool isBusy() const override { return busy; }
};

// Keeps the values in memory. A test declares it before its Fixture, which holds only a reference,
// so the values outlive a fixture or a restart as a state file outlives a run.
class MemoryStore : public RunStateStore
{
public:
    QMap<QString, QString> values;
    QString value(const QString &key) const override { return values.value(key); }
    void setValue(const QString &key, const QString &value) override
    {
        // An empty value removes the key, and value() gives an empty string for a missing key, so
        // "set to nothing" and "never set" read alike.
        if (value.isEmpty())
            values.remove(key);
        else
            values[key] = value;
    }
};

struct DirectGate : EventGate
{
    void handle(const std::function<void()> &handler) override { handler(); }
};

// These come from the ranges reserved for documentation, which the feature must treat as public: a
// filter that dropped them with the private ones would leave the tests below without the requests
// they count.
const QHostAddress V4a(QStringLiteral("203.0.113.5"));
const QHostAddress V4b(QStringLiteral("203.0.113.6"));
const QHostAddress V6a(QStringLiteral("2001:db8::5"));
const QHostAddress V6b(QStringLiteral("2001:db8::6"));

// A feature on the fakes, the store kept across restarts.
struct Fixture
{
    // The order of declaration matters: the clock needs the scheduler, and the context and log are
    // built from the members above them. The feature comes last, so it is destroyed first, while
    // its client, log and records still exist.
    QTemporaryDir dir;
    QString previous = QDir::currentPath();
    VirtualScheduler scheduler;
    VirtualClock clock{scheduler, QDateTime(QDate(2027, 1, 2), QTime(10, 0))};
    Waits waits;
    DirectGate gate;
    TrackerRecords records;
    MainWindowModel model;
    PlatformInfo platform;
    LineState line;
    FeatureContext context{scheduler, clock, waits, gate, records.settings, records.links, records.mailboxes,
                           records.dnsNames, records.state, model, platform, line};
    SlotTable<DnsNameProfile> &names = records.dnsNames;
    ScriptedDnsClient client;
    EventLog log{clock, records.state};
    MemoryStore &store;
    std::unique_ptr<DnsNames> feature;

    // The profile is filled in before restart() starts the feature. Slot 1 gives the 1 in
    // "dns1.A", "TimerDns1" and "DNS UPDATE[1]" that the tests look for. Families stays unset, and
    // both families are then sent.
    explicit Fixture(MemoryStore &s)
        : store(s)
    {
        QDir::setCurrent(dir.path());
        records.settings.LOGLink = true;
        names[1].Name = QStringLiteral("home.dyn.example");
        names[1].Server = QStringLiteral("dyn.example");
        names[1].Login = QStringLiteral("me");
        names[1].Password = QStringLiteral("pa55-word");
        restart();
    }
    // The destructor body runs before the members go, so the process has left the temporary
    // directory by the time dir removes it.
    ~Fixture() { QDir::setCurrent(previous); }

    // The client and its list of requests carry over, as do the store and the scheduler, so the
    // counts in a test go on across a restart.
    void restart()
    {
        // The new feature is built before the assignment destroys the old one. That destruction
        // also cuts the old connection to the client, so an outcome reaches the new feature alone.
        feature = std::make_unique<DnsNames>(context, names, client, log, store);
        QObject::connect(&client, &DnsNameClient::finished, feature.get(), &DnsNames::onFinished);
        feature->start();
    }
    // The update under way ends so.
    void answer(DnsNameOutcome::Kind kind, const QString &reason = QStringLiteral("good"))
    {
        // Outside a test function QVERIFY returns from this helper alone: the test is marked as
        // failed but carries on after the call.
        QVERIFY(client.busy);
        // Cleared before the signal, because the feature can send the next update from inside its
        // slot. That sets busy again, and clearing it afterwards would wipe this out.
        client.busy = false;
        emit client.finished({kind, reason});
    }
    QByteArray logText() const
    {
        QFile f(dir.filePath(QStringLiteral("Kestrix.LOG")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

class TestDnsNamesFeature : public QObject
{
    Q_OBJECT
private slots:
    void onlyChangesGoOut();
    void aRestartSendsNothingAlreadySet();
    void aChangedAccountCountsAsNeverSet();
    void bothFamiliesAndOneMissing();
    void privateAddressesNeverGoOut();
    void failuresWaitLonger_data();
    void failuresWaitLonger();
    void aRefusalHoldsUntilTheSettingsChange();
    void oneUpdateAtATime();
    void theExitDropsTheUpdate();
    void theLogNamesTheOutcomeAndNoSecret();
    void theTrackerFeedsTheAddressAndKeepsWhatWasSet();
    void mailMarksAndNamesShareTheStateFile();
    void bothFamiliesFromTheLineAndTheRoute();
};

// An address is compared with the one last set, not with all that went out before: a, a, b, b, b,
// a gives three requests, and the final a goes out again because b was set in between.
void TestDnsNamesFeature::onlyChangesGoOut()
{
    MemoryStore store;
    Fixture f(store);
    f.names[1].Families = QStringLiteral("A");
    const QList<QHostAddress> sequence{V4a, V4a, V4b, V4b, V4b, V4a};
    QStringList sent;
    for (const QHostAddress &address : sequence) {
        f.feature->setAddresses(address, {});
        if (f.client.busy) {
            sent << f.client.requests.last().ipv4.toString();
            f.answer(DnsNameOutcome::Updated);
        }
    }
    QCOMPARE(sent, (QStringList{V4a.toString(), V4b.toString(), V4a.toString()}));
    QCOMPARE(f.feature->status(1).shown, DnsNames::NameStatus::Updated);
}

// The first fixture ends before the second begins, so the store is all that links them. Updated
// and Unchanged both have to leave the address there, or the next run would send it again.
void TestDnsNamesFeature::aRestartSendsNothingAlreadySet()
{
    MemoryStore store;
    {
        Fixture f(store);
        f.feature->setAddresses(V4a, V6a);
        f.answer(DnsNameOutcome::Updated);
    }
    Fixture again(store);
    again.feature->setAddresses(V4a, V6a);
    QVERIFY(again.client.requests.isEmpty());
    // "nochg" counts as set too.
    again.feature->setAddresses(V4b, V6a);
    again.answer(DnsNameOutcome::Unchanged, QStringLiteral("nochg"));
    again.restart();
    again.feature->setAddresses(V4b, V6a);
    // The one request is the V4b one from before the restart, still in the client's list; the
    // restarted feature added none.
    QCOMPARE(again.client.requests.size(), 1);
}

// What was set holds for the name it was set for. A password leaves that as it is, but a new name
// in slot 1 has not had V4a yet, so the same address is sent again.
void TestDnsNamesFeature::aChangedAccountCountsAsNeverSet()
{
    MemoryStore store;
    Fixture f(store);
    f.feature->setAddresses(V4a, {});
    f.answer(DnsNameOutcome::Updated);
    // A new password changes no record; a new name does.
    f.names[1].Password = QStringLiteral("new");
    f.feature->settingsChanged();
    QCOMPARE(f.client.requests.size(), 1);
    f.names[1].Name = QStringLiteral("other.dyn.example");
    f.feature->settingsChanged();
    QCOMPARE(f.client.requests.size(), 2);
    QCOMPARE(f.client.requests.last().names, QStringList{QStringLiteral("other.dyn.example")});
}

// A null address means that the family has none at present, not that its record should be cleared.
// Once an update is due it carries each family that is present, even an unchanged one, as V4b
// shows in the last step.
void TestDnsNamesFeature::bothFamiliesAndOneMissing()
{
    MemoryStore store;
    Fixture f(store);
    f.feature->setAddresses(V4a, V6a);
    QCOMPARE(f.client.requests.last().ipv4, V4a);
    QCOMPARE(f.client.requests.last().ipv6, V6a);
    f.answer(DnsNameOutcome::Updated);
    // IPv6 gone: its record is left as it is, and nothing is due.
    f.feature->setAddresses(V4a, {});
    QCOMPARE(f.client.requests.size(), 1);
    // A new IPv4 address goes out alone.
    f.feature->setAddresses(V4b, {});
    QCOMPARE(f.client.requests.size(), 2);
    QCOMPARE(f.client.requests.last().ipv4, V4b);
    QVERIFY(f.client.requests.last().ipv6.isNull());
    f.answer(DnsNameOutcome::Updated);
    // The stored IPv6 address survives an update sent without it, which is why V6a needs no
    // request when it comes back.
    QCOMPARE(store.value(QStringLiteral("dns1.AAAA")), V6a.toString());
    // IPv6 back as it was: nothing; back changed: both go.
    f.feature->setAddresses(V4b, V6a);
    QCOMPARE(f.client.requests.size(), 2);
    f.feature->setAddresses(V4b, V6b);
    QCOMPARE(f.client.requests.size(), 3);
    QCOMPARE(f.client.requests.last().ipv4, V4b);
    QCOMPARE(f.client.requests.last().ipv6, V6b);
}

void TestDnsNamesFeature::privateAddressesNeverGoOut()
{
    MemoryStore store;
    Fixture f(store);
    f.feature->setAddresses(QHostAddress(QStringLiteral("192.168.1.20")), QHostAddress(QStringLiteral("fe80::1")));
    QVERIFY(f.client.requests.isEmpty());
    f.feature->setAddresses(QHostAddress(QStringLiteral("10.0.0.3")), V6a);
    QCOMPARE(f.client.requests.size(), 1);
    QVERIFY(f.client.requests.last().ipv4.isNull());
    QCOMPARE(f.client.requests.last().ipv6, V6a);
}

// Each wait is twice the one before, up to a cap: after 16 minutes 32 is held at 30, and after 960
// minutes 1920 is held at 1440, one day. The repeated last value checks that the cap stays.
void TestDnsNamesFeature::failuresWaitLonger_data()
{
    QTest::addColumn<DnsNameOutcome::Kind>("kind");
    QTest::addColumn<QList<int>>("minutes");
    QTest::newRow("no answer") << DnsNameOutcome::Unreachable << QList<int>{1, 2, 4, 8, 16, 30, 30};
    QTest::newRow("failed") << DnsNameOutcome::Failed << QList<int>{1, 2, 4, 8, 16, 30, 30};
    QTest::newRow("server trouble") << DnsNameOutcome::ServerTrouble << QList<int>{30, 60, 120, 240, 480, 960, 1440, 1440};
}

// Each round fails the update under way, then checks that the retry comes exactly when the wait
// ends and not one step sooner. The retry leaves the client busy, ready for the next round's
// answer or for the success after the loop.
void TestDnsNamesFeature::failuresWaitLonger()
{
    QFETCH(DnsNameOutcome::Kind, kind);
    QFETCH(QList<int>, minutes);
    MemoryStore store;
    Fixture f(store);
    f.feature->setAddresses(V4a, {});
    for (const int wait : minutes) {
        const qsizetype before = f.client.requests.size();
        f.answer(kind, QStringLiteral("911"));
        f.scheduler.advance(qint64(wait) * DnsRetry::Minute - 1);
        QCOMPARE(f.client.requests.size(), before);
        f.scheduler.advance(1);
        QCOMPARE(f.client.requests.size(), before + 1);
    }
    // A success ends the waits: the next failure waits the first wait again.
    f.answer(DnsNameOutcome::Updated);
    f.feature->setAddresses(V4b, {});
    f.answer(kind);
    // Had the success not started the waits afresh, this would be the capped one, 30 or 1440
    // minutes.
    QCOMPARE(f.scheduler.timer(QStringLiteral("TimerDns1")).interval(), minutes.first() * DnsRetry::Minute);
}

// Neither time, nor a new address, nor settingsChanged() with the same settings lifts the hold; a
// changed profile does. The new password is enough here, though for a name already set it sends
// nothing.
void TestDnsNamesFeature::aRefusalHoldsUntilTheSettingsChange()
{
    MemoryStore store;
    Fixture f(store);
    f.feature->setAddresses(V4a, {});
    f.answer(DnsNameOutcome::Fatal, QStringLiteral("badauth: the login or password was refused"));
    QCOMPARE(f.feature->status(1).shown, DnsNames::NameStatus::Failed);
    QVERIFY(f.feature->status(1).reason.startsWith(QStringLiteral("badauth")));
    // Two days is longer than the longest retry wait, 1440 minutes, so a retry still running would
    // show up in the count.
    f.scheduler.advance(48 * 60 * DnsRetry::Minute);
    f.feature->setAddresses(V4b, {});
    f.feature->settingsChanged();
    QCOMPARE(f.client.requests.size(), 1);
    f.names[1].Password = QStringLiteral("right");
    f.feature->settingsChanged();
    QCOMPARE(f.client.requests.size(), 2);
    QCOMPARE(f.client.requests.last().password, QStringLiteral("right"));
}

// In order, name 1 gets V4a, name 1 gets V4b because the address moved during its update, and name
// 2 gets V4b. Name 2 is never sent V4a: what goes out is the address current when its turn comes.
void TestDnsNamesFeature::oneUpdateAtATime()
{
    MemoryStore store;
    Fixture f(store);
    f.names[2] = f.names[1];
    f.names[2].Protocol = QStringLiteral("rfc2136");
    f.names[2].Name = QStringLiteral("h.dyn.test");
    f.feature->setAddresses(V4a, {});
    QCOMPARE(f.client.requests.size(), 1);
    // The address moves while the first is under way: each name gets it
    // once, in turn.
    f.feature->setAddresses(V4b, {});
    QCOMPARE(f.client.requests.size(), 1);
    f.answer(DnsNameOutcome::Updated);
    QCOMPARE(f.client.requests.size(), 2);
    QCOMPARE(f.client.requests.last().ipv4, V4b);
    f.answer(DnsNameOutcome::Updated);
    QCOMPARE(f.client.requests.size(), 3);
    QCOMPARE(f.client.requests.last().protocol, DnsProtocol::Rfc2136);
    QCOMPARE(f.client.requests.last().keySecret, QStringLiteral("pa55-word"));
    f.answer(DnsNameOutcome::Updated);
    QCOMPARE(f.client.requests.size(), 3);
}

// The shutdown comes while a retry is waiting: the Unreachable answer has started TimerDns1 for
// one minute. Moving 60 minutes on would send that retry if shutdown() had left the timer running.
void TestDnsNamesFeature::theExitDropsTheUpdate()
{
    MemoryStore store;
    Fixture f(store);
    f.feature->setAddresses(V4a, {});
    f.answer(DnsNameOutcome::Unreachable);
    f.feature->shutdown();
    QVERIFY(!f.client.busy);
    f.scheduler.advance(60 * DnsRetry::Minute);
    QCOMPARE(f.client.requests.size(), 1);
    QVERIFY(!f.scheduler.timer(QStringLiteral("TimerDns1")).isActive());
}

void TestDnsNamesFeature::theLogNamesTheOutcomeAndNoSecret()
{
    MemoryStore store;
    Fixture f(store);
    f.feature->setAddresses(V4a, {});
    f.answer(DnsNameOutcome::Updated, QStringLiteral("good 203.0.113.5"));
    const QByteArray log = f.logText();
    QVERIFY2(log.contains("DNS UPDATE[1] home.dyn.example 203.0.113.5: good 203.0.113.5\r\n"), log.constData());
    QVERIFY(!log.contains("pa55-word"));
    f.records.settings.LOGLink = false;
    f.feature->setAddresses(V4b, {});
    f.answer(DnsNameOutcome::Updated);
    // The second update does go out, but with LOGLink off it adds no line; the whole text is
    // compared so that no other line slips in.
    QCOMPARE(f.logText(), log);
}

void TestDnsNamesFeature::theTrackerFeedsTheAddressAndKeepsWhatWasSet()
{
    const QByteArray ini = "[Kestrix]\r\nDNSName1=home.dyn.example;\r\nDNSServer1=dyn.example;\r\n";
    QByteArray state;
    {
        TrackerFixture f;
        f.writeIni(ini);
        f.activateLinks({1});
        // Drops whatever the activation sent, so that the counts below start with the restored
        // line.
        f.fakes.dns->requests.clear();
        f.restoreLine();
        QCOMPARE(f.fakes.dns->requests.size(), 1);
        QCOMPARE(f.fakes.dns->requests.last().ipv4, QHostAddress(QStringLiteral("192.0.2.7")));
        f.fakes.dns->answer({DnsNameOutcome::Updated, QStringLiteral("good 192.0.2.7")});
        f.scheduler.runPending();
        QCOMPARE(f.tracker->dnsNames().status(1).shown, DnsNames::NameStatus::Updated);
        // A lost line sends nothing; the new address after it goes out.
        f.breakLine();
        f.fakes.tcpSocket->local = QStringLiteral("192.0.2.8");
        f.restoreLine();
        QCOMPARE(f.fakes.dns->requests.size(), 2);
        QCOMPARE(f.fakes.dns->requests.last().ipv4, QHostAddress(QStringLiteral("192.0.2.8")));
        f.fakes.dns->answer({DnsNameOutcome::Updated, QStringLiteral("good 192.0.2.8")});
        f.scheduler.runPending();
        // Copied out here because this tracker ends with the block; the second one gets the same
        // bytes in a file of its own.
        state = f.readFile(QStringLiteral("Kestrix.state"));
        QFileInfo info(f.path(QStringLiteral("Kestrix.state")));
        // Zero here means that neither the group nor others may read or write the file.
        QCOMPARE(int(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)), 0);
    }
    QVERIFY2(state.contains("dns1.A=192.0.2.8\n"), state.constData());
    // A new run with the same state and address sends nothing.
    TrackerFixture g;
    g.writeIni(ini);
    g.writeFile(QStringLiteral("Kestrix.state"), state);
    g.fakes.tcpSocket->local = QStringLiteral("192.0.2.8");
    g.activateLinks({1});
    g.restoreLine();
    QVERIFY(g.fakes.dns->requests.isEmpty());
}

// The mail check and the DNS names keep their state in one Kestrix.state,
// each through an object of its own: neither write undoes the other's.
void TestDnsNamesFeature::mailMarksAndNamesShareTheStateFile()
{
    QTemporaryDir dir;
    MailMarks marks(dir.path());
    RunStateFile names(dir.path());
    // There is no file yet, so this result is not checked; the load that reads everything back has
    // to succeed.
    names.load();
    // The writes alternate, so each object writes after the other has changed the file. One that
    // wrote back an older copy would lose something: the second setMark, for instance, would drop
    // "dns1.A".
    marks.setMark(QStringLiteral("me"), QStringLiteral("imaps://mail.example"), MailMark{7, 42});
    names.setValue(QStringLiteral("dns1.A"), QStringLiteral("203.0.113.5"));
    marks.setMark(QStringLiteral("me"), QStringLiteral("imaps://mail.example"), MailMark{7, 43});
    names.setValue(QStringLiteral("dns2.AAAA"), QStringLiteral("2001:db8::5"));

    MailMarks marksAgain(dir.path());
    RunStateFile namesAgain(dir.path());
    QVERIFY(namesAgain.load());
    QCOMPARE(marksAgain.mark(QStringLiteral("me"), QStringLiteral("imaps://mail.example")), (MailMark{7, 43}));
    QCOMPARE(namesAgain.value(QStringLiteral("dns1.A")), QStringLiteral("203.0.113.5"));
    QCOMPARE(namesAgain.value(QStringLiteral("dns2.AAAA")), QStringLiteral("2001:db8::5"));
    QFile file(dir.filePath(QStringLiteral("Kestrix.state")));
    QCOMPARE(int(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)), 0);
}

// The line gives its family's address, the route its IPv6 one, each
// learnt on its own: a new IPv6 address goes out without the IPv4 one
// changing, and nothing is published again for it.
void TestDnsNamesFeature::bothFamiliesFromTheLineAndTheRoute()
{
    TrackerFixture f;
    f.writeIni("[Kestrix]\r\nDNSName1=home.dyn.example;\r\nDNSServer1=dyn.example;\r\n");
    // Set before the start, so that the first probe finds both families and a single request
    // carries them.
    f.fakes.addressWatcher->currentIpv6 = QStringLiteral("2001:db8::2");
    f.tracker->StartTracker();
    f.scheduler.advance(AddressProbe::FirstProbeDelay);
    QCOMPARE(f.fakes.dns->requests.size(), 1);
    QCOMPARE(f.fakes.dns->requests.last().ipv4, QHostAddress(QStringLiteral("198.18.0.2")));
    QCOMPARE(f.fakes.dns->requests.last().ipv6, QHostAddress(QStringLiteral("2001:db8::2")));
    f.fakes.dns->answer({DnsNameOutcome::Updated, QStringLiteral("good")});
    f.scheduler.runPending();
    // Taken once the first outcome is handled and compared before the second update is answered,
    // so the new IPv6 address alone must add no line.
    const QByteArray logBefore = f.readFile(QStringLiteral("Kestrix.LOG"));
    f.fakes.addressWatcher->postIpv6Change(QStringLiteral("2001:db8::3"));
    f.scheduler.runPending();
    QCOMPARE(f.fakes.dns->requests.size(), 2);
    QCOMPARE(f.fakes.dns->requests.last().ipv4, QHostAddress(QStringLiteral("198.18.0.2")));
    QCOMPARE(f.fakes.dns->requests.last().ipv6, QHostAddress(QStringLiteral("2001:db8::3")));
    QCOMPARE(f.tracker->model.text(Control::LocalHost), QStringLiteral("198.18.0.2"));
    QCOMPARE(f.readFile(QStringLiteral("Kestrix.LOG")), logBefore);
    // A temporary address is the watcher's to leave out; no IPv6 address at
    // all leaves the AAAA record as it is.
    f.fakes.dns->answer({DnsNameOutcome::Updated, QStringLiteral("good")});
    f.scheduler.runPending();
    f.fakes.addressWatcher->postIpv6Change(QString());
    f.scheduler.runPending();
    QCOMPARE(f.fakes.dns->requests.size(), 2);
}

QTEST_GUILESS_MAIN(TestDnsNamesFeature)
#include "tst_dnsnamesfeature.moc"
