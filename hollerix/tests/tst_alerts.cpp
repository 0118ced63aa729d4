#include "engine/ProcessCommandRunner.h"
#include "engine/SoundEffectPlayer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestAlerts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void commandStartsDetached();
    void commandIsNotShellSyntax();
    void emptyCommandStartsNothing();
    void unplayableSoundFallsBackToDefault_data();
    void unplayableSoundFallsBackToDefault();

private:
    QTemporaryDir m_dir;
};

void TestAlerts::commandStartsDetached()
{
    const QString marker = m_dir.filePath(QStringLiteral("with blank.txt"));
    ProcessCommandRunner runner;
    // Double quotes group an argument with blanks in it.
    runner.start(QStringLiteral("/usr/bin/touch \"%1\"").arg(marker));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 5000);
}

void TestAlerts::commandIsNotShellSyntax()
{
    const QString first = m_dir.filePath(QStringLiteral("first"));
    const QString second = m_dir.filePath(QStringLiteral("second"));
    ProcessCommandRunner runner;
    runner.start(QStringLiteral("/usr/bin/touch %1;/usr/bin/touch %2").arg(first, second));
    // One touch with two arguments: "first;/usr/bin/touch" names a file in a
    // directory that does not exist, and "second" is made.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(second), 5000);
    QVERIFY(!QFile::exists(first));
}

void TestAlerts::emptyCommandStartsNothing()
{
    ProcessCommandRunner runner;
    runner.start(QString());
    runner.start(QStringLiteral("   "));
}

void TestAlerts::unplayableSoundFallsBackToDefault_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::newRow("missing file") << QStringLiteral("missing.wav") << QByteArray();
    QTest::newRow("a directory") << QStringLiteral("sounds") << QByteArray();
    QTest::newRow("not a wave file") << QStringLiteral("text.wav") << QByteArray("this is no RIFF data\n");
}

void TestAlerts::unplayableSoundFallsBackToDefault()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    if (name == QLatin1String("sounds"))
        QDir(m_dir.path()).mkpath(name);
    if (!content.isEmpty()) {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    int defaults = 0;
    SoundEffectPlayer player([&defaults] { ++defaults; });
    player.play(m_dir.filePath(name));
    // A file that exists is found unplayable only once it has been decoded.
    QTRY_COMPARE_WITH_TIMEOUT(defaults, 1, 5000);
    QTest::qWait(50);
    QCOMPARE(defaults, 1);
}

QTEST_GUILESS_MAIN(TestAlerts)
#include "tst_alerts.moc"
