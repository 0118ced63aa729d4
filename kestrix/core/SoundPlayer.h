#pragma once

#include <QString>

// Plays a wave file without waiting for it to end. The core has no sound
// of its own; the program hands it a player, tests a recording one.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    // Starts playing and returns at once. A file that is missing or cannot
    // be played gives silence, never a substitute sound or a message.
    virtual void play(const QString &wavPath) = 0;
};

// The player of a tracker that has been given none: it stays silent.
class SilentSoundPlayer final : public SoundPlayer
{
public:
    void play(const QString &) override {}
};
