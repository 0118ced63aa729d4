#include "core/Waits.h"

#include <QtTest>

class TestWaits : public QObject
{
    Q_OBJECT
private slots:
    void conditionThatHoldsRunsAtOnce();
    void innermostEndsFirst();
    void continuationMayWaitAgain();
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

QTEST_GUILESS_MAIN(TestWaits)
#include "tst_waits.moc"
