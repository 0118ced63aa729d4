#include "FallbackSoundPlayer.h"

FallbackSoundPlayer::FallbackSoundPlayer(std::function<void()> defaultSound)
    : m_defaultSound(std::move(defaultSound))
{
}

void FallbackSoundPlayer::play(const QString &path)
{
    // A new sound replaces the one still playing; the player takes up only
    // a file it could read as a wave.
    m_player.play(path);
    if (m_player.currentFile().isEmpty() && m_defaultSound)
        m_defaultSound();
}
