#pragma once

#include "core/SoundPlayer.h"

#include <QString>

#include <memory>

class QSoundEffect;

// Plays the notify sounds through Qt Multimedia. One sound at a time: a new
// one replaces the one still playing. Missing files, files that are no
// wave and machines without an audio output stay silent.
class QtSoundPlayer final : public SoundPlayer
{
public:
    QtSoundPlayer();
    ~QtSoundPlayer() override;

    void play(const QString &wavPath) override;

    // The file of the sound last started, empty when none could be.
    QString currentFile() const;

private:
    std::unique_ptr<QSoundEffect> m_effect;
};
