// Public address discovery in the tracker: the address probe's line on
// the scripted TCP client, the questions on the real STUN and check-ip
// clients against servers the test scripts on loopback, the tracker on
// virtual time. What the page gets, what LocalHost shows and what counts
// as a new address, by the kind of the local address, the method and what
// the server answers.

#include "CheckIpResponder.h"
#include "QtPublicAddressLookup.h"
#include "StunResponder.h"

#include "core/Scheduler.h"
#include "fakes/TrackerFixture.h"
#include "publish/PublicAddressDiscovery.h"

#include <QSet>
#include <QtTest>

using Server = FakeFtpClient::Server;

namespace {

// Plays a whole connection through the tracker: the probe connects, the public address is asked
// for, the answer or its failure decides what is shown, and a publishing run or a retry follows.
// Two clocks run side by side: tracker timers move only when a test advances the scheduler, while
// the loopback servers need real time in the event loop. Each test builds its own fixture, calls
// answerWith() and start(), then connectLine(), and where a question goes out lets settle() bring
// it to an end. The checks then read the model, the log, the fake clients' call lists and the
// servers' request counts.
enum class Answer { Good, Silent, Garbage, Private };

const QString Public = QStringLiteral("203.0.113.9");
const QString NoAddress = QStringLiteral("127.0.0.1");

// A tracker with link 1 on the scripted FTP server and the real public
// address lookup on its virtual time, against a STUN server and a
// check-ip page of the test's own.
struct DiscoveryFixture
{
    // Both servers are declared before the tracker fixture, so they are built before it and
    // destroyed after it; the lookup inside never outlives the servers it talks to.
    StunResponder stun;
    CheckIpResponder web;
    // Not owned: the factory below hands the unique_ptr on and keeps only this raw pointer. It has
    // to be declared before f, because the factory writes it; declared after f, its own nullptr
    // initializer would run later and wipe a pointer set during the construction of f.
    QtPublicAddressLookup *lookup = nullptr;
    TrackerFixture f{false, {}, [this](Scheduler &scheduler) {
                         auto l = std::make_unique<QtPublicAddressLookup>(scheduler);
                         lookup = l.get();
                         return l;
                     }};
    // The texts LocalHost has shown, in order, with a repeat of the last one left out. A final
    // check of the model would miss an address that showed only for a moment; this list does not.
    QStringList localHostTexts;

    Tracker &tracker() { return *f.tracker; }
    MainWindowModel &model() { return f.tracker->model; }
    const PublicAddressDiscovery &discovery() const { return f.tracker->publicAddress(); }

    // Remembered for settle(), which chooses real or virtual time by the answer and the method.
    Answer answering = Answer::Good;
    PublicAddressMethod method = PublicAddressMethod::Off;

    // Sets both servers at once, so a test needs no branch by method, and may be called again in
    // mid-test to change what later questions get. The address counts for Good alone; the other
    // kinds ignore it.
    void answerWith(Answer answer, const QString &address = Public)
    {
        answering = answer;
        switch (answer) {
        case Answer::Good:
            stun.answer = StunResponder::mapping(QHostAddress(address));
            web.body = address.toLatin1() + "\n";
            break;
        case Answer::Silent:
            stun.answer = {};
            web.body.clear();
            break;
        case Answer::Garbage:
            stun.answer = StunResponder::always("these bytes are no STUN message");
            web.body = "<html><body>Hello, world</body></html>\n";
            break;
        case Answer::Private:
            // This private address is none of the local ones used in the tests, so a text that
            // shows it can only have it from the server.
            stun.answer = StunResponder::mapping(QHostAddress(QStringLiteral("192.168.77.1")));
            web.body = "192.168.77.1\n";
            break;
        }
    }

    // Questions asked, a STUN request's retransmissions counting once.
    int questions(PublicAddressMethod how) const
    {
        // The page's requests are counted as they come; for any other method the STUN requests are
        // counted.
        if (how == PublicAddressMethod::Http)
            return web.requests;
        QSet<QByteArray> transactions;
        // Bytes 8 to 19 of a STUN header are the transaction ID, and a retransmission repeats it.
        // Three datagrams with one ID therefore make one question, and a fourth with a new ID
        // makes two.
        for (const QByteArray &request : stun.requests)
            transactions.insert(request.mid(8, 12));
        return int(transactions.size());
    }

    // Starts with link 1 active, AutoONline ticked and the log on; the
    // discovery as given.
    void start(PublicAddressMethod how, int intervalMinutes = 10)
    {
        method = how;
        f.writeIni("[Kestrix]\r\nLOGReset=True;\r\nLOGConnection=True;\r\nAutoONline=True;\r\nLogonTimeout=10;\r\n");
        // Connected before StartTracker(), so that texts set while the tracker starts are recorded
        // too. The check for an empty list has to come first, as last() must not be called on one.
        QObject::connect(&f.tracker->model, &MainWindowModel::controlChanged, [this](Control c) {
            if (c == Control::LocalHost && (localHostTexts.isEmpty() || localHostTexts.last() != model().text(c)))
                localHostTexts << model().text(c);
        });
        tracker().StartTracker();
        // The discovery and the link go straight into the records after the start. No virtual time
        // is advanced in start(), so they are in place before connectLine() moves the clock.
        TrackerSettings &s = f.records.settings;
        s.PublicAddress = method;
        // Off gets the page's URL as well. The test for Off thus shows that the method alone keeps
        // the tracker from asking, not the lack of a server.
        s.PublicAddressServer = method == PublicAddressMethod::Stun ? stun.hostPort() : web.url();
        s.PublicAddressInterval = intervalMinutes;
        LinkProfile &link = f.records.links[1];
        link.Active = true;
        link.RemoteHost = QStringLiteral("ftp.example.net");
        link.Template = QStringLiteral("t.htm");
        // The placeholder is what a run replaces with the address, which is why the tests look for
        // a page that begins with "IP " and the expected address.
        f.writeFile(link.Template, "IP NOT.ON.LINE.NOW");
        f.fakes.ftp->servers = {Server::Answers};
    }

    // The first probe connects with this local address.
    void connectLine(const QString &local)
    {
        // On a fresh start this puts the connect at 100 ms of virtual time, a figure
        // newRouterAddressStartsAnOnlineRun() counts on. The local address must be set before the
        // connected event is run, since the tracker's reaction to that event depends on it.
        f.scheduler.advance(100);
        f.fakes.tcpSocket->local = local;
        f.fakes.tcpSocket->postConnected();
        f.scheduler.runPending();
    }

    // Lets real time pass for the servers' answers, running what they post.
    bool waitFor(const std::function<bool()> &predicate, int ms = 5000)
    {
        // The limit is in real milliseconds. Virtual time is not advanced here, so waiting for a
        // socket does not use up the lookup's own time limits.
        QElapsedTimer waited;
        waited.start();
        while (!predicate() && waited.elapsed() < ms) {
            QTest::qWait(5);
            f.scheduler.runPending();
        }
        // Asked once more after the loop, so a condition met in the very last round still counts
        // as success.
        return predicate();
    }

    // Whatever the answer: the lookup comes to its end. A server that
    // answers is waited for in real time; for a silent one, or a STUN
    // server that sends only what is no answer, virtual time runs out the
    // retransmissions and time limits.
    bool settle()
    {
        // Garbage over HTTP is a complete reply and ends the question at once. Garbage over STUN
        // is no answer to the request, so the client goes on waiting just as it does for a silent
        // server.
        const bool runsOut = answering == Answer::Silent
            || (answering == Answer::Garbage && method == PublicAddressMethod::Stun);
        // True at once when nothing is being asked. A caller that needs proof of a question has to
        // check questions() as well.
        if (!runsOut)
            return waitFor([this] { return !discovery().state().asking; }, 10000);
        // At most 40 steps of one virtual second. Up to 20 ms of real time before each step lets
        // datagrams and replies pass through the sockets; one big jump would run out the time
        // limits without giving them that chance.
        for (int step = 0; step < 40 && discovery().state().asking; ++step) {
            waitFor([this] { return !discovery().state().asking; }, 20);
            if (discovery().state().asking)
                f.scheduler.advance(1000);
        }
        return !discovery().state().asking;
    }

    // Tells only that no link is being worked on, not that a run took place; the tests look at
    // puts() or page() for that.
    bool runOver() { return f.scheduler.advanceUntil([this] { return tracker().publish().state().gLink == 0; }, 60000); }

    QStringList puts() const { return f.fakes.ftp->calls.filter(QStringLiteral("put ")); }
    // Empty when nothing was uploaded, so a comparison fails in the ordinary way instead of
    // calling last() on an empty list.
    QByteArray page() const { return f.fakes.ftp->uploads.isEmpty() ? QByteArray() : f.fakes.ftp->uploads.last().second; }
    QString log() const { return QString::fromUtf8(f.readFile(QStringLiteral("Kestrix.LOG"))); }
};

} // namespace

class TestPublicAddress : public QObject
{
    Q_OBJECT
private slots:
    void rules_data();
    void rules();
    void failureKeepsTheLastGoodAddress_data();
    void failureKeepsTheLastGoodAddress();
    void newRouterAddressStartsAnOnlineRun_data();
    void newRouterAddressStartsAnOnlineRun();
    void reconnectWithFailingServersKeepsTheAddress();
    void offKeepsTheLocalAddress();
    void lostLineDropsTheQuestion();
    void intervalZeroAsksOnlyAtConnect();
};

// Crosses 7 local addresses, 2 methods and 4 answers into 56 rows with names such as "loopback,
// HTTP, silent".
void TestPublicAddress::rules_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<PublicAddressMethod>("method");
    QTest::addColumn<Answer>("answer");
    const QList<QPair<const char *, QString>> locals = {
        {"RFC 1918 192.168", QStringLiteral("192.168.1.20")}, {"RFC 1918 10/8", QStringLiteral("10.77.0.2")},
        {"shared 100.64/10", QStringLiteral("100.64.3.4")},   {"link-local", QStringLiteral("169.254.9.9")},
        {"ULA fd00::/8", QStringLiteral("fd00::5")},           {"loopback", QStringLiteral("127.0.0.1")},
        {"global", QStringLiteral("198.51.100.20")},
    };
    const QList<QPair<const char *, PublicAddressMethod>> methods = {{"STUN", PublicAddressMethod::Stun},
                                                                      {"HTTP", PublicAddressMethod::Http}};
    const QList<QPair<const char *, Answer>> answers = {{"good", Answer::Good},
                                                        {"silent", Answer::Silent},
                                                        {"garbage", Answer::Garbage},
                                                        {"private address", Answer::Private}};
    for (const auto &l : locals) {
        for (const auto &m : methods) {
            for (const auto &a : answers)
                QTest::addRow("%s, %s, %s", l.first, m.first, a.first) << l.second << m.second << a.second;
        }
    }
}

void TestPublicAddress::rules()
{
    QFETCH(QString, local);
    QFETCH(PublicAddressMethod, method);
    QFETCH(Answer, answer);
    DiscoveryFixture d;
    d.answerWith(answer);
    d.start(method);
    d.connectLine(local);

    // The branch goes by the literal in the "global" row of rules_data(); change the two together,
    // or that row is tested as if it stood behind a NAT.
    if (local == QLatin1String("198.51.100.20")) {
        // A global address is the address: nobody is asked.
        QCOMPARE(d.model().text(Control::LocalHost), local);
        QVERIFY(d.tracker().ConnectionUp());
        QVERIFY(d.runOver());
        QVERIFY(d.page().startsWith("IP " + local.toLatin1()));
        // Real time for a question sent by mistake to reach its server; without it the count of 0
        // could pass too early.
        QTest::qWait(20);
        QCOMPARE(d.questions(method), 0);
        QCOMPARE(d.model().control(Control::LocalHost).toolTip, QString());
        QCOMPARE(d.localHostTexts.last(), local);
        return;
    }

    // Behind the NAT nothing counts as known until the server has answered.
    QCOMPARE(d.model().text(Control::LastUpdate), QStringLiteral("asking for the public address"));
    // The state in between can be checked without a race, because no waitFor() has yet given the
    // server's answer real time to come in.
    QCOMPARE(d.tracker().addressProbe().line().moment(), LineState::Moment::AskingPublicAddress);
    QCOMPARE(d.model().control(Control::LastUpdate).background, Colour(0x00FF00FF));
    QVERIFY(!d.tracker().ConnectionUp());
    // An open question is not a failed connection, so no retry may be armed yet; the failure
    // branch below expects the same timer to be active.
    QVERIFY(!d.f.scheduler.timer("TimerReconnect").isActive());
    QVERIFY(d.settle());
    QVERIFY(d.questions(method) >= 1);
    const QString server = method == PublicAddressMethod::Stun ? d.stun.hostPort() : d.web.url();
    const QString methodName = method == PublicAddressMethod::Stun ? QStringLiteral("STUN") : QStringLiteral("HTTP");

    if (answer == Answer::Good) {
        QCOMPARE(d.model().text(Control::LocalHost), Public);
        QCOMPARE(d.tracker().addressProbe().line().moment(), LineState::Moment::Connected);
        QCOMPARE(d.model().control(Control::LastUpdate).background, ConnectedColour);
        QVERIFY(d.tracker().ConnectionUp());
        QCOMPARE(d.tracker().addressProbe().state().gOldIP, Public);
        const QString tip = d.model().control(Control::LocalHost).toolTip;
        QVERIFY2(tip.startsWith(QStringLiteral("Public address, discovered by ") + methodName + QStringLiteral(" from ")
                                + server),
                 qPrintable(tip));
        QVERIFY(tip.contains(QStringLiteral("(this machine: ") + local + QLatin1Char(')')));
        // The automatic online run publishes the public address.
        QVERIFY(d.runOver());
        // Exactly one upload: a run for the local address followed by a second one for the public
        // address would make two.
        QCOMPARE(d.puts().size(), 1);
        QVERIFY2(d.page().startsWith("IP 203.0.113.9"), d.page().constData());
        QVERIFY(!d.page().contains(local.toLatin1()));
        const QString log = d.log();
        QVERIFY2(log.contains(QStringLiteral("public IP 203.0.113.9 from ") + methodName + QLatin1Char(' ') + server
                              + QStringLiteral(" (local IP ") + local + QLatin1Char(')')),
                 qPrintable(log));
        // The change goes straight from the placeholder to the public address, with no step over
        // the local one.
        QVERIFY(log.contains(QStringLiteral("local IP changed from 127.0.0.1 to 203.0.113.9")));
        // The local address never showed.
        for (const QString &shown : std::as_const(d.localHostTexts))
            QVERIFY2(shown == NoAddress || shown == Public, qPrintable(shown));
        QCOMPARE(d.localHostTexts.last(), Public);
        return;
    }

    // No answer of use, and none from before: nothing is published, the
    // local address least of all, and the probe tries again in 15 s.
    const QString panel3 = d.model().text(Control::StatusPanel3);
    QVERIFY2(panel3.startsWith(QStringLiteral("public address not found: ")), qPrintable(panel3));
    // A private address is reported alike for both methods. The other failures have a wording for
    // each method, and the text is what tells a silent STUN server from one that sends garbage, as
    // both run into the time limits.
    if (answer == Answer::Private)
        QVERIFY2(panel3.contains(QStringLiteral("gave 192.168.77.1, a private address (RFC 1918)")), qPrintable(panel3));
    else if (method == PublicAddressMethod::Stun)
        QVERIFY2(panel3.contains(answer == Answer::Silent ? QStringLiteral(": no answer")
                                                          : QStringLiteral(": no usable answer")),
                 qPrintable(panel3));
    else
        QVERIFY2(panel3.contains(answer == Answer::Silent ? QStringLiteral("no answer within 10 s")
                                                          : QStringLiteral("no address in the reply")),
                 qPrintable(panel3));
    QVERIFY(d.log().contains(QStringLiteral("public IP not found: ")));
    QVERIFY(d.log().contains(QStringLiteral("; nothing to publish")));
    QCOMPARE(d.model().text(Control::LocalHost), NoAddress);
    QCOMPARE(d.model().text(Control::LastUpdate), QStringLiteral("no public address [retry active]"));
    QCOMPARE(d.tracker().addressProbe().line().moment(), LineState::Moment::NotConnected);
    QCOMPARE(d.model().control(Control::LastUpdate).background, Colour(0x00FF00FF));
    QVERIFY(!d.tracker().ConnectionUp());
    QVERIFY(d.f.scheduler.timer("TimerReconnect").isActive());
    QCOMPARE(d.f.scheduler.timer("TimerReconnect").interval(), 15000);
    d.f.scheduler.advance(1000);
    // Not even a login was tried, which is stricter than finding no upload.
    QVERIFY(d.f.fakes.ftp->calls.isEmpty());
    for (const QString &shown : std::as_const(d.localHostTexts))
        QVERIFY2(shown == NoAddress, qPrintable(shown));
    // The retry 15 s after the failure goes to the same server, not to the
    // empty probe behind the last active slot.
    QStringList &probes = d.f.fakes.tcpSocket->calls;
    // Drops the first connect, so that the list compared below holds the retry alone.
    probes.clear();
    // One second of the 15 has already gone by above, so 14000 ms more bring the retry due.
    d.f.scheduler.advance(15000 - 1000);
    QCOMPARE(probes.filter(QStringLiteral("connect ")), QStringList{QStringLiteral("connect ftp.example.net 21")});
}

void TestPublicAddress::failureKeepsTheLastGoodAddress_data()
{
    QTest::addColumn<PublicAddressMethod>("method");
    QTest::addColumn<Answer>("answer");
    QTest::newRow("STUN, silent") << PublicAddressMethod::Stun << Answer::Silent;
    QTest::newRow("STUN, garbage") << PublicAddressMethod::Stun << Answer::Garbage;
    QTest::newRow("STUN, private address") << PublicAddressMethod::Stun << Answer::Private;
    QTest::newRow("HTTP, silent") << PublicAddressMethod::Http << Answer::Silent;
    QTest::newRow("HTTP, garbage") << PublicAddressMethod::Http << Answer::Garbage;
    QTest::newRow("HTTP, private address") << PublicAddressMethod::Http << Answer::Private;
}

void TestPublicAddress::failureKeepsTheLastGoodAddress()
{
    QFETCH(PublicAddressMethod, method);
    QFETCH(Answer, answer);
    DiscoveryFixture d;
    // The first round has to succeed, or there would be no address to keep and the failure would
    // end as it does in rules().
    d.answerWith(Answer::Good);
    d.start(method);
    d.connectLine(QStringLiteral("192.168.1.20"));
    QVERIFY(d.settle());
    QVERIFY(d.runOver());
    QCOMPARE(d.puts().size(), 1);

    // Ten minutes later the question goes out again, and fails.
    d.answerWith(answer);
    // The count runs on through the whole test, so only a rise above this value proves a new
    // question.
    const int before = d.questions(method);
    // Ends on a full virtual second: at 12100 ms the remainder is 100, the clock moves on by
    // 599900 and stands at 612000.
    d.f.scheduler.advance(10 * 60000 - d.f.scheduler.elapsed() % 1000);
    // settle() would return at once if the question were not out yet. Either sign will do, as a
    // quick answer may have ended the asking before the state is looked at.
    QVERIFY(d.waitFor([&] { return d.questions(method) > before || d.discovery().state().asking; }));
    QVERIFY(d.settle());
    QVERIFY(d.questions(method) > before);
    const QString panel3 = d.model().text(Control::StatusPanel3);
    QVERIFY2(panel3.startsWith(QStringLiteral("public address not found: ")), qPrintable(panel3));
    QVERIFY2(panel3.endsWith(QStringLiteral("; keeping 203.0.113.9")), qPrintable(panel3));
    QVERIFY(d.log().contains(QStringLiteral("; keeping 203.0.113.9")));
    QCOMPARE(d.model().text(Control::LocalHost), Public);
    QVERIFY(d.model().control(Control::LocalHost).toolTip.contains(QStringLiteral("the address is kept")));
    // Unlike a failure with no earlier address, this one leaves the connection up.
    QVERIFY(d.tracker().ConnectionUp());
    // Nothing new to publish, and the next question is armed.
    d.f.scheduler.advance(5000);
    QCOMPARE(d.puts().size(), 1);
    QVERIFY(d.f.scheduler.timer("TimerRecheck").isActive());
    QCOMPARE(d.localHostTexts.last(), Public);
    QVERIFY(!d.localHostTexts.contains(QStringLiteral("192.168.1.20")));
    QVERIFY(!d.localHostTexts.contains(QStringLiteral("192.168.77.1")));
}

void TestPublicAddress::newRouterAddressStartsAnOnlineRun_data()
{
    QTest::addColumn<PublicAddressMethod>("method");
    QTest::newRow("STUN") << PublicAddressMethod::Stun;
    QTest::newRow("HTTP") << PublicAddressMethod::Http;
}

void TestPublicAddress::newRouterAddressStartsAnOnlineRun()
{
    QFETCH(PublicAddressMethod, method);
    DiscoveryFixture d;
    d.answerWith(Answer::Good);
    d.start(method, 3);
    d.connectLine(QStringLiteral("10.77.0.2"));
    QVERIFY(d.settle());
    QVERIFY(d.runOver());
    QCOMPARE(d.puts().size(), 1);
    const qint64 connectedAt = d.f.scheduler.elapsed();

    // The same answer three minutes on: nothing to do.
    d.f.scheduler.advance(3 * 60000 - (d.f.scheduler.elapsed() - 100));
    QVERIFY(d.settle());
    QVERIFY(d.waitFor([&] { return d.questions(method) == 2; }));
    d.f.scheduler.advance(1000);
    QCOMPARE(d.puts().size(), 1);

    // The router comes back with another address; the line never broke.
    d.answerWith(Answer::Good, QStringLiteral("203.0.113.10"));
    // The clock goes from 181100 to 361100, past the third question due at about 360100 and well
    // short of a fourth.
    d.f.scheduler.advance(3 * 60000);
    QVERIFY(d.waitFor([&] { return d.questions(method) == 3; }));
    QVERIFY(d.settle());
    QCOMPARE(d.model().text(Control::LocalHost), QStringLiteral("203.0.113.10"));
    QVERIFY(d.log().contains(QStringLiteral("public IP changed from 203.0.113.9 to 203.0.113.10")));
    QVERIFY(d.runOver());
    QCOMPARE(d.puts().size(), 2);
    QVERIFY(d.page().startsWith("IP 203.0.113.10"));
    QCOMPARE(d.tracker().addressProbe().state().gOldIP, QStringLiteral("203.0.113.10"));
    // The held line was never touched.
    QCOMPARE(d.f.fakes.tcpSocket->calls.filter(QStringLiteral("connect")).size(), 1);
    QVERIFY(connectedAt > 0);
}

void TestPublicAddress::reconnectWithFailingServersKeepsTheAddress()
{
    DiscoveryFixture d;
    d.answerWith(Answer::Good);
    d.start(PublicAddressMethod::Stun);
    d.connectLine(QStringLiteral("192.168.1.20"));
    QVERIFY(d.settle());
    QVERIFY(d.runOver());

    // The server drops the line; on the reconnect STUN has no answer.
    d.answerWith(Answer::Silent);
    d.f.fakes.tcpSocket->postClosedByPeer();
    d.f.scheduler.runPending();
    // A lost line takes the address off the display, though the discovery still remembers it for
    // the reconnect.
    QCOMPARE(d.model().text(Control::LocalHost), NoAddress);
    // A local address other than the first one, so the test also shows that a change behind the
    // router does not count as a new address.
    d.connectLine(QStringLiteral("192.168.1.21"));
    d.f.scheduler.advance(700);
    QVERIFY(d.settle());
    QCOMPARE(d.model().text(Control::LocalHost), Public);
    QVERIFY(d.tracker().ConnectionUp());
    QVERIFY(d.model().text(Control::StatusPanel3).endsWith(QStringLiteral("; keeping 203.0.113.9")));
    // The same public address as before: no new run.
    d.f.scheduler.advance(5000);
    QCOMPARE(d.puts().size(), 1);
}

void TestPublicAddress::offKeepsTheLocalAddress()
{
    DiscoveryFixture d;
    d.answerWith(Answer::Good);
    d.start(PublicAddressMethod::Off);
    d.connectLine(QStringLiteral("192.168.1.20"));
    QCOMPARE(d.model().text(Control::LocalHost), QStringLiteral("192.168.1.20"));
    QVERIFY(d.tracker().ConnectionUp());
    QVERIFY(d.runOver());
    QVERIFY(d.page().startsWith("IP 192.168.1.20"));
    // Three times the default interval of ten minutes, so a recheck armed in spite of Off would
    // have come due.
    d.f.scheduler.advance(30 * 60000);
    QTest::qWait(20);
    QCOMPARE(d.stun.requests.size(), 0);
    QCOMPARE(d.web.requests, 0);
    QVERIFY(!d.f.scheduler.timer("TimerRecheck").isActive());
}

void TestPublicAddress::lostLineDropsTheQuestion()
{
    DiscoveryFixture d;
    d.answerWith(Answer::Silent);
    d.start(PublicAddressMethod::Stun);
    d.connectLine(QStringLiteral("192.168.1.20"));
    // Exactly one datagram: virtual time stands still while waiting, so no retransmission can be
    // sent. The wait also makes sure that the question has really left before the line breaks.
    QVERIFY(d.waitFor([&] { return d.stun.requests.size() == 1; }));
    QVERIFY(d.discovery().state().asking);
    // The line breaks while the question is out; then the server answers.
    d.f.fakes.tcpSocket->postClosedByPeer();
    d.f.scheduler.runPending();
    // Both sides must let go: the discovery no longer waits, and the client has given up its
    // request.
    QVERIFY(!d.discovery().state().asking);
    QVERIFY(!d.lookup->isBusy());
    d.answerWith(Answer::Good);
    QTest::qWait(50);
    d.f.scheduler.runPending();
    QCOMPARE(d.model().text(Control::LocalHost), NoAddress);
    QVERIFY(!d.tracker().ConnectionUp());
    // The reconnect 800 ms later asks anew.
    d.f.scheduler.advance(800);
    // Done by hand, because connectLine() would advance only 100 ms and not the whole reconnect
    // delay.
    d.f.fakes.tcpSocket->local = QStringLiteral("192.168.1.20");
    d.f.fakes.tcpSocket->postConnected();
    d.f.scheduler.runPending();
    QVERIFY(d.settle());
    QCOMPARE(d.model().text(Control::LocalHost), Public);
}

void TestPublicAddress::intervalZeroAsksOnlyAtConnect()
{
    DiscoveryFixture d;
    d.answerWith(Answer::Good);
    d.start(PublicAddressMethod::Http, 0);
    d.connectLine(QStringLiteral("192.168.1.20"));
    QVERIFY(d.settle());
    QCOMPARE(d.web.requests, 1);
    QVERIFY(!d.f.scheduler.timer("TimerRecheck").isActive());
    // An hour would hold six of the default intervals; with an interval of 0 the one request made
    // at the connect has to remain the only one.
    d.f.scheduler.advance(60 * 60000);
    QTest::qWait(20);
    QCOMPARE(d.web.requests, 1);
}

// A main without a GUI; it still provides the application object whose event loop the loopback
// sockets need.
QTEST_GUILESS_MAIN(TestPublicAddress)
#include "tst_publicaddress.moc"
