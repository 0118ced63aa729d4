#include "fakes/VirtualScheduler.h"

#include <QtTest>

// The virtual scheduler is what every timed behaviour is tested with, so
// its ordering rules are pinned down here.
class TestScheduler : public QObject
{
    Q_OBJECT
private slots:
    void timerWithoutIntervalNeverFires();
    void firesInDueOrderAndRepeats();
    void postedCallsRunBeforeTimers();
    void intervalChangeRestartsCountdown();
    void stopInsideHandler();
};

void TestScheduler::timerWithoutIntervalNeverFires()
{
    VirtualScheduler s;
    int fired = 0;
    auto t = s.createTimer([&] { ++fired; });
    t->start();
    QVERIFY(t->isActive());
    s.advance(60000);
    QCOMPARE(fired, 0);
}

void TestScheduler::firesInDueOrderAndRepeats()
{
    VirtualScheduler s;
    QStringList order;
    auto a = s.createTimer([&] { order << QStringLiteral("a@%1").arg(s.elapsed()); });
    auto b = s.createTimer([&] { order << QStringLiteral("b@%1").arg(s.elapsed()); });
    a->setInterval(300);
    b->setInterval(200);
    a->start();
    b->start();
    s.advance(600);
    QCOMPARE(order, (QStringList{"b@200", "a@300", "b@400", "a@600", "b@600"}));
    QCOMPARE(s.elapsed(), 600);
}

void TestScheduler::postedCallsRunBeforeTimers()
{
    VirtualScheduler s;
    QStringList order;
    auto t = s.createTimer([&] {
        order << QStringLiteral("tick");
        s.post([&] { order << QStringLiteral("posted by tick"); });
    });
    t->setInterval(10);
    t->start();
    s.post([&] { order << QStringLiteral("posted"); });
    s.advance(10);
    QCOMPARE(order, (QStringList{"posted", "tick", "posted by tick"}));
}

void TestScheduler::intervalChangeRestartsCountdown()
{
    VirtualScheduler s;
    QList<qint64> at;
    auto t = s.createTimer([&] { at << s.elapsed(); });
    t->setInterval(1000);
    t->start();
    s.advance(900);
    t->setInterval(500); // restarts: due at 1400, not 1000
    s.advance(600);
    QCOMPARE(at, (QList<qint64>{1400}));
}

void TestScheduler::stopInsideHandler()
{
    VirtualScheduler s;
    int fired = 0;
    std::unique_ptr<Timer> t;
    t = s.createTimer([&] {
        ++fired;
        t->stop();
    });
    t->restart(100);
    s.advance(1000);
    QCOMPARE(fired, 1);
    QVERIFY(!t->isActive());
}

QTEST_GUILESS_MAIN(TestScheduler)
#include "tst_scheduler.moc"
