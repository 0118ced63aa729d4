#pragma once

#include <QString>

// Plays a wave file without waiting for it.
class ISoundPlayer
{
public:
    virtual ~ISoundPlayer() = default;
    virtual void play(const QString &path) = 0;
};
