#include "QtSoundPlayer.h"

#include "WaveFile.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>

QtSoundPlayer::QtSoundPlayer(QObject *parent)
    : QObject(parent)
{
}

QtSoundPlayer::~QtSoundPlayer()
{
    stop();
}

void QtSoundPlayer::stop()
{
    if (m_sink)
        m_sink->stop();
    m_sink.reset();
    m_buffer.reset();
}

bool QtSoundPlayer::isPlaying() const
{
    return m_sink && m_sink->state() == QAudio::ActiveState;
}

void QtSoundPlayer::play(const QString &wavPath)
{
    stop();
    m_currentFile.clear();
    const std::optional<WaveFile> wave = WaveFile::read(wavPath);
    if (!wave)
        return;
    m_currentFile = wavPath;

    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull() || !output.isFormatSupported(wave->format()))
        return;
    m_buffer = std::make_unique<QBuffer>();
    m_buffer->setData(wave->samples());
    m_buffer->open(QIODevice::ReadOnly);
    m_sink = std::make_unique<QAudioSink>(output, wave->format());
    QAudioSink *sink = m_sink.get();
    connect(sink, &QAudioSink::stateChanged, this, [this, sink](QAudio::State state) {
        // Played to the end (or failed): the output is let go on the next
        // pass, not inside its own notice.
        if (state == QAudio::IdleState || (state == QAudio::StoppedState && sink->error() != QAudio::NoError)) {
            QMetaObject::invokeMethod(
                this,
                [this, sink] {
                    if (m_sink.get() == sink)
                        stop();
                },
                Qt::QueuedConnection);
        }
    });
    sink->start(m_buffer.get());
}
