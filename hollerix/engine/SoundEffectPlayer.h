#pragma once

#include "ISoundPlayer.h"

#include <QObject>

#include <functional>
#include <memory>

class QSoundEffect;

// Plays wave files with QSoundEffect. When a file cannot be played (missing,
// unreadable or not a wave file) the fallback runs instead, which the window
// sets to the platform's default sound.
class SoundEffectPlayer final : public QObject, public ISoundPlayer
{
    Q_OBJECT
public:
    explicit SoundEffectPlayer(std::function<void()> defaultSound, QObject *parent = nullptr);
    ~SoundEffectPlayer() override;

    void play(const QString &path) override;

private:
    std::function<void()> m_defaultSound;
    std::unique_ptr<QSoundEffect> m_effect;
};
