#include "engine/FallbackSoundPlayer.h"
#include "engine/ProcessCommandRunner.h"

#include "common/tests/WaveBytes.h"

#include <QElapsedTimer>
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
    void goodSoundAfterBrokenOnesPlays();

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
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::newRow("missing file") << QStringLiteral("missing.wav") << QByteArray();
    QTest::newRow("a directory") << QStringLiteral("sounds") << QByteArray();
    QTest::newRow("not a wave file") << QStringLiteral("text.wav") << QByteArray("this is no RIFF data\n");
    QTest::newRow("empty file") << QStringLiteral("empty.wav") << QByteArray("");
    QTest::newRow("cut short before its samples") << QStringLiteral("cut.wav") << WaveBytes::silenceWave().left(40);
}

void TestAlerts::unplayableSoundFallsBackToDefault()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    if (name == QLatin1String("sounds"))
        QDir(m_dir.path()).mkpath(name);
    if (!content.isNull()) {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    int defaults = 0;
    FallbackSoundPlayer player([&defaults] { ++defaults; });
    player.play(m_dir.filePath(name));
    QTRY_COMPARE_WITH_TIMEOUT(defaults, 1, 5000);
    QTest::qWait(50);
    QCOMPARE(defaults, 1);
}

void TestAlerts::goodSoundAfterBrokenOnesPlays()
{
    // Empty and cut wave files once left QSoundEffect hanging for good in its
    // destructor; through the shared player each gives the default sound, a
    // good file after them plays, ten more alerts after it play too, the
    // event loop answers between them, and the player goes away at once.
    const QByteArray good = WaveBytes::silenceWave();
    int defaults = 0;
    QElapsedTimer gone;
    {
        FallbackSoundPlayer player([&defaults] { ++defaults; });
        for (const QByteArray &bytes : {QByteArray(""), good.left(40), good}) {
            QFile file(m_dir.filePath(QStringLiteral("alert.wav")));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
            file.close();
            player.play(file.fileName());
        }
        QCOMPARE(defaults, 2);
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer played;
            played.start();
            player.play(m_dir.filePath(QStringLiteral("alert.wav")));
            QVERIFY2(played.elapsed() < 2000, qPrintable(QString::number(i)));
            bool answered = false;
            QTimer::singleShot(0, [&answered] { answered = true; });
            QTRY_VERIFY_WITH_TIMEOUT(answered, 2000);
        }
        QCOMPARE(defaults, 2);
        gone.start();
    }
    QVERIFY(gone.elapsed() < 2000);
    QCOMPARE(defaults, 2);
}

QTEST_GUILESS_MAIN(TestAlerts)
#include "tst_alerts.moc"
