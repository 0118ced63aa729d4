#include "dbus/MockSystemBus.h"

#include "clock/SystemClockSetter.h"

#include <QtTest>

#include <cerrno>

// The system clock setter without the system clock: clock_settime is a
// stand-in and timedated is python3-dbusmock's on a private system bus.
class TestClockSetter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void timedatedSetTime();
    void fallsBackToTimedated_data();
    void fallsBackToTimedated();
    void noBus();

private:
    QStringList setTimeCalls() const;

    std::unique_ptr<MockSystemBus> m_bus;
};

namespace {

const QString Timedate = QStringLiteral("org.freedesktop.timedate1");
const QString TimedatePath = QStringLiteral("/org/freedesktop/timedate1");

// The tests run with TZ=UTC: a wall-clock reading is UTC.
const QDateTime Wall(QDate(2026, 12, 20), QTime(15, 7, 45), Qt::UTC);
constexpr qint64 WallSeconds = 1797779265;

} // namespace

void TestClockSetter::initTestCase()
{
    QCOMPARE(QDateTime(Wall.date(), Wall.time(), Qt::LocalTime).toSecsSinceEpoch(), WallSeconds);
    m_bus = std::make_unique<MockSystemBus>(QStringLiteral("timedated"));
}

QStringList TestClockSetter::setTimeCalls() const
{
    return m_bus->calls(Timedate, TimedatePath).filter(QStringLiteral("SetTime"));
}

void TestClockSetter::timedatedSetTime()
{
    if (!m_bus->isValid())
        QSKIP(qPrintable(m_bus->error()));
    const QStringList before = setTimeCalls();
    TimedatedClockSetter setter(m_bus->connection());
    QVERIFY(setter.setLocalTime(Wall));
    // Absolute microseconds, not relative; polkit may ask the user.
    QCOMPARE(setTimeCalls(),
             before + QStringList{QStringLiteral("SetTime %1,false,true").arg(WallSeconds * 1000000)});
}

void TestClockSetter::fallsBackToTimedated_data()
{
    QTest::addColumn<int>("clockSettime");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<bool>("askedTimedated");
    QTest::newRow("may set the clock") << 0 << true << false;
    QTest::newRow("not permitted") << EPERM << true << true;
    QTest::newRow("other failure") << EINVAL << false << false;
}

void TestClockSetter::fallsBackToTimedated()
{
    QFETCH(int, clockSettime);
    QFETCH(bool, expected);
    QFETCH(bool, askedTimedated);
    if (!m_bus->isValid())
        QSKIP(qPrintable(m_bus->error()));
    const qsizetype before = setTimeCalls().size();
    QList<qint64> asked;
    SystemClockSetter setter(
        [&](const timespec &ts) {
            asked << qint64(ts.tv_sec);
            return clockSettime;
        },
        m_bus->connection());
    QCOMPARE(setter.setLocalTime(Wall), expected);
    QCOMPARE(asked, (QList<qint64>{WallSeconds}));
    QCOMPARE(setTimeCalls().size(), before + (askedTimedated ? 1 : 0));
}

void TestClockSetter::noBus()
{
    TimedatedClockSetter setter{QDBusConnection(QString())};
    QVERIFY(!setter.setLocalTime(Wall));
}

QTEST_GUILESS_MAIN(TestClockSetter)
#include "tst_clocksetter.moc"
