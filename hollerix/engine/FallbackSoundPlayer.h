#pragma once

#include "common/QtSoundPlayer.h"

#include <functional>

// The alert sound: the shared player, which reads the wave itself so that a
// broken file never reaches a decoder, and the fallback (the window sets it
// to the platform's default sound) for a file it cannot read as a wave.
class FallbackSoundPlayer final : public SoundPlayer
{
public:
    explicit FallbackSoundPlayer(std::function<void()> defaultSound);

    void play(const QString &path) override;

private:
    std::function<void()> m_defaultSound;
    QtSoundPlayer m_player;
};
