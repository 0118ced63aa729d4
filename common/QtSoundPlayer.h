#pragma once

#include "SoundPlayer.h"

#include <QObject>
#include <QString>

#include <memory>

class QAudioSink;
class QBuffer;

// Plays sounds on the default audio output. One sound at a time: a new one
// replaces the one still playing. Missing files, files that are no wave in
// a format it plays, and machines without an audio output stay silent. The samples are read here and fed to the output directly, so a
// broken file never reaches a decoder.
class QtSoundPlayer final : public QObject, public SoundPlayer
{
    Q_OBJECT
public:
    explicit QtSoundPlayer(QObject *parent = nullptr);
    ~QtSoundPlayer() override;

    void play(const QString &wavPath) override;

    // The file of the sound last taken up; empty when the last one asked
    // for could not be read as a wave.
    QString currentFile() const { return m_currentFile; }
    // Whether a sound is going to the audio output now.
    bool isPlaying() const;

private:
    void stop();

    QString m_currentFile;
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QAudioSink> m_sink; // reads m_buffer: goes first
};
