#include "core/Waits.h"

#include <QtTest>

class TestWaits : public QObject
{
    Q_OBJECT
private slots:
    void conditionThatHoldsRunsAtOnce();
    void innermostEndsFirst();
    void continuationMayWaitAgain();
    void slotHoldsOneWait();
    void slotStepsThatEndAtOnceChain();
};

void TestWaits::conditionThatHoldsRunsAtOnce()
{
    Waits waits;
    bool ran = false;
    waits.until([] { return true; }, [&] { ran = true; });
    QVERIFY(ran);
    QVERIFY(waits.isEmpty());
}

void TestWaits::innermostEndsFirst()
{
    // Two nested loops waiting on the same flag: the inner one ends first,
    // then the outer one, as nested event loops would unwind.
    Waits waits;
    bool flag = false;
    QStringList order;
    waits.until([&] { return flag; }, [&] { order << QStringLiteral("outer"); });
    waits.until([&] { return flag; }, [&] { order << QStringLiteral("inner"); });
    waits.check();
    QVERIFY(order.isEmpty());
    flag = true;
    waits.check();
    QCOMPARE(order, (QStringList{"inner", "outer"}));
}

void TestWaits::continuationMayWaitAgain()
{
    Waits waits;
    int stage = 0;
    bool second = false;
    waits.until([&] { return stage >= 1; },
                [&] { waits.until([&] { return second; }, [&] { stage = 3; }); });
    stage = 1;
    waits.check();
    QCOMPARE(stage, 1);
    QVERIFY(!waits.isEmpty());
    second = true;
    waits.check();
    QCOMPARE(stage, 3);
    QVERIFY(waits.isEmpty());
}

void TestWaits::slotHoldsOneWait()
{
    // A step left behind never acts: the slot's next wait drops it, and a
    // cancelled one is gone without running.
    Waits waits;
    bool flag = false;
    QStringList ran;
    WaitSlot slot(waits);
    slot.until([&] { return flag; }, [&] { ran << QStringLiteral("first"); });
    slot.until([&] { return flag; }, [&] { ran << QStringLiteral("second"); });
    flag = true;
    waits.check();
    QCOMPARE(ran, QStringList{"second"});
    flag = false;
    slot.until([&] { return flag; }, [&] { ran << QStringLiteral("third"); });
    slot.cancel();
    flag = true;
    waits.check();
    QCOMPARE(ran, QStringList{"second"});
    QVERIFY(waits.isEmpty());
}

void TestWaits::slotStepsThatEndAtOnceChain()
{
    // A step whose condition already holds enters the next step from its
    // continuation; the slot then holds the newer wait, not the finished one.
    Waits waits;
    bool last = false;
    int steps = 0;
    WaitSlot slot(waits);
    slot.until([] { return true; }, [&] {
        ++steps;
        slot.until([&] { return last; }, [&] { ++steps; });
    });
    QCOMPARE(steps, 1);
    QVERIFY(!waits.isEmpty());
    slot.cancel();
    QVERIFY(waits.isEmpty());
    last = true;
    waits.check();
    QCOMPARE(steps, 1);
}

QTEST_GUILESS_MAIN(TestWaits)
#include "tst_waits.moc"
