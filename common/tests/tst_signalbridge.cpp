#include "common/SignalBridge.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>

// SIGTERM and SIGINT reach the event loop as a signal of the bridge; the
// process goes on.
class TestSignalBridge : public QObject
{
    Q_OBJECT
private slots:
    void deliversTermination_data();
    void deliversTermination();
    void defaultActionBackWhenGone();
};

void TestSignalBridge::deliversTermination_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestSignalBridge::deliversTermination()
{
    QFETCH(int, signalNumber);
    SignalBridge bridge;
    QVERIFY(bridge.isInstalled());
    QSignalSpy requested(&bridge, &SignalBridge::terminationRequested);
    QCOMPARE(::raise(signalNumber), 0);
    QVERIFY(requested.wait(5000));
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.first().first().toInt(), signalNumber);
}

void TestSignalBridge::defaultActionBackWhenGone()
{
    {
        SignalBridge bridge;
    }
    struct sigaction current = {};
    QCOMPARE(::sigaction(SIGTERM, nullptr, &current), 0);
    QVERIFY(current.sa_handler == SIG_DFL);
}

QTEST_GUILESS_MAIN(TestSignalBridge)
#include "tst_signalbridge.moc"
