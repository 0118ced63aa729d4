#pragma once

#include "SoundPlayer.h"

// The player the features hold: it plays through the one the program has
// set, and stays silent while none is set. The set player must outlive the
// slot or be unset first.
class SoundPlayerSlot final : public SoundPlayer
{
public:
    void set(SoundPlayer *player) { m_player = player; }
    SoundPlayer &current() { return m_player ? *m_player : m_silent; }
    void play(const QString &wavPath) override { current().play(wavPath); }

private:
    SilentSoundPlayer m_silent;
    SoundPlayer *m_player = nullptr;
};
