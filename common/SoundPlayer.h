#pragma once

#include <QString>

// Plays a wave file without waiting for it to end. The engines of both
// programs have no sound of their own; the program hands them a player,
// tests a recording one.
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    // Starts playing and returns at once, whatever the file holds; it never
    // waits for the sound nor reports a file it could not play.
    virtual void play(const QString &wavPath) = 0;
};

// The player of an engine that has been given none: it stays silent.
class SilentSoundPlayer final : public SoundPlayer
{
public:
    void play(const QString &) override {}
};
