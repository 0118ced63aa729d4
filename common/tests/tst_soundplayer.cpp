#include "WaveBytes.h"

#include "common/QtSoundPlayer.h"
#include "common/WaveFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// The sound player both programs share: wave files read whole and fed to
// the audio output, silence for anything that cannot be played.
class TestSoundPlayer : public QObject
{
    Q_OBJECT
private slots:
    void waveFile_data();
    void waveFile();
    void playsAWaveFile();
    void silentOnWhatCannotPlay_data();
    void silentOnWhatCannotPlay();
    void badFilesNeverBlockLaterSounds();

private:
    QTemporaryDir m_dir;
};

using namespace WaveBytes;

namespace {

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir.filePath(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return f.fileName();
}

} // namespace

void TestSoundPlayer::waveFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("sampleFormat");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("sampleBytes");

    const QByteArray data800 = chunk("data", QByteArray(800, '\x80'));
    QTest::newRow("8-bit mono") << silenceWave() << true << int(QAudioFormat::UInt8) << 1 << 800;
    Fmt stereo16{1, 2, 44100, 16};
    QTest::newRow("16-bit stereo") << riff(fmtChunk(stereo16) + data800) << true << int(QAudioFormat::Int16) << 2 << 800;
    Fmt float32{3, 1, 48000, 32};
    QTest::newRow("32-bit float") << riff(fmtChunk(float32) + data800) << true << int(QAudioFormat::Float) << 1 << 800;
    Fmt extensible{1, 2, 44100, 16, -1, true, 1};
    QTest::newRow("extensible PCM") << riff(fmtChunk(extensible) + data800) << true << int(QAudioFormat::Int16) << 2 << 800;
    QTest::newRow("other chunks first, odd length padded")
        << riff(chunk("LIST", "abc") + fmtChunk(Fmt()) + chunk("fact", "12345") + data800) << true
        << int(QAudioFormat::UInt8) << 1 << 800;
    // Cut short: what is there plays, in whole frames.
    QTest::newRow("data cut short") << riff(fmtChunk(stereo16) + chunk("data", QByteArray(301, '\0'), 10000)) << true
                                    << int(QAudioFormat::Int16) << 2 << 300;

    QTest::newRow("empty file") << QByteArray() << false << 0 << 0 << 0;
    QTest::newRow("text") << QByteArray("just some text\n") << false << 0 << 0 << 0;
    QTest::newRow("RIFF but not WAVE") << QByteArray("RIFF\x04\0\0\0AVI ") << false << 0 << 0 << 0;
    QTest::newRow("header only") << riff(QByteArray()) << false << 0 << 0 << 0;
    QTest::newRow("no data chunk") << riff(fmtChunk(Fmt())) << false << 0 << 0 << 0;
    QTest::newRow("no fmt chunk") << riff(data800) << false << 0 << 0 << 0;
    QTest::newRow("empty data") << riff(fmtChunk(Fmt()) + chunk("data", {})) << false << 0 << 0 << 0;
    Fmt adpcm{2, 1, 8000, 4};
    QTest::newRow("ADPCM") << riff(fmtChunk(adpcm) + data800) << false << 0 << 0 << 0;
    Fmt bits24{1, 1, 8000, 24};
    QTest::newRow("24-bit") << riff(fmtChunk(bits24) + data800) << false << 0 << 0 << 0;
    Fmt noChannels{1, 0, 8000, 8};
    QTest::newRow("no channels") << riff(fmtChunk(noChannels) + data800) << false << 0 << 0 << 0;
    Fmt badAlign{1, 2, 8000, 16, 3};
    QTest::newRow("wrong block alignment") << riff(fmtChunk(badAlign) + data800) << false << 0 << 0 << 0;
    Fmt extensibleAdpcm{1, 1, 8000, 16, -1, true, 2};
    QTest::newRow("extensible, not PCM") << riff(fmtChunk(extensibleAdpcm) + data800) << false << 0 << 0 << 0;
    QTest::newRow("fmt chunk cut short") << riff(chunk("fmt ", QByteArray(10, '\x01'))) << false << 0 << 0 << 0;
}

void TestSoundPlayer::waveFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    const std::optional<WaveFile> wave = WaveFile::parse(bytes);
    QCOMPARE(wave.has_value(), valid);
    if (!valid)
        return;
    QFETCH(int, sampleFormat);
    QFETCH(int, channels);
    QFETCH(int, sampleBytes);
    QCOMPARE(int(wave->format().sampleFormat()), sampleFormat);
    QCOMPARE(wave->format().channelCount(), channels);
    QCOMPARE(int(wave->samples().size()), sampleBytes);
}

void TestSoundPlayer::playsAWaveFile()
{
    QtSoundPlayer player;
    const QString path = writeFile(m_dir, QStringLiteral("ding.wav"), silenceWave());
    player.play(path);
    QCOMPARE(player.currentFile(), path);
    // A second sound while the first may still play replaces it.
    const QString other = writeFile(m_dir, QStringLiteral("dong.wav"), silenceWave());
    player.play(other);
    QCOMPARE(player.currentFile(), other);
    // Played to the end (or no output on this machine): nothing stays on.
    QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 5000);
}

void TestSoundPlayer::silentOnWhatCannotPlay_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // null: no file written
    QTest::addColumn<bool>("fifo");        // a FIFO of that name, no writer
    QTest::newRow("missing file") << QStringLiteral("missing.wav") << QByteArray() << false;
    QTest::newRow("not a wave") << QStringLiteral("text.wav") << QByteArray("just some text\n") << false;
    QTest::newRow("empty file") << QStringLiteral("empty.wav") << QByteArray("") << false;
    QTest::newRow("a directory") << QStringLiteral(".") << QByteArray() << false;
    // Opening it would wait for a writer for ever.
    QTest::newRow("a FIFO") << QStringLiteral("fifo.wav") << QByteArray() << true;
}

void TestSoundPlayer::silentOnWhatCannotPlay()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, fifo);
    QString path = m_dir.filePath(name);
    if (!bytes.isNull())
        path = writeFile(m_dir, name, bytes);
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    QtSoundPlayer player;
    player.play(writeFile(m_dir, QStringLiteral("before.wav"), silenceWave()));
    player.play(path);
    QCOMPARE(player.currentFile(), QString());
    QVERIFY(!player.isPlaying());
}

void TestSoundPlayer::badFilesNeverBlockLaterSounds()
{
    // Bad files among good ones, with players made and dropped in between:
    // every call returns and a good file after them is still taken up.
    const QString good = writeFile(m_dir, QStringLiteral("good.wav"), silenceWave());
    const QStringList bad = {writeFile(m_dir, QStringLiteral("zero.wav"), QByteArray("")),
                             writeFile(m_dir, QStringLiteral("junk.wav"), QByteArray(5000, 'x')),
                             writeFile(m_dir, QStringLiteral("header.wav"), riff(QByteArray()))};
    for (int round = 0; round < 3; ++round) {
        auto player = std::make_unique<QtSoundPlayer>();
        for (const QString &path : bad) {
            player->play(good);
            player->play(path);
            QCOMPARE(player->currentFile(), QString());
        }
        player->play(good);
        QCOMPARE(player->currentFile(), good);
        QTest::qWait(20);
    }
}

QTEST_GUILESS_MAIN(TestSoundPlayer)
#include "tst_soundplayer.moc"
