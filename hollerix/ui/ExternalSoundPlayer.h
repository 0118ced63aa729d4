#pragma once

#include "common/SoundPlayer.h"

#include <QString>
#include <QStringList>

#include <functional>

// The exporter's alert sound, without Qt Multimedia (the program links Qt
// Core alone): the wave goes to the player of the sound server that runs
// for the user (paplay for PulseAudio, or PipeWire's Pulse service; pw-play
// for PipeWire), or to aplay where the machine has an ALSA playback device.
// Where there is none (a server without sound) it stays silent. The player
// is started detached and not waited for, as the window's sound is.
class ExternalSoundPlayer final : public SoundPlayer
{
public:
    struct Places
    {
        QString runtimeDirectory; // $XDG_RUNTIME_DIR
        QString deviceDirectory = QStringLiteral("/dev/snd");
        // The program's full path, empty when it is not on PATH.
        std::function<QString(const QString &program)> findProgram;
    };

    void play(const QString &wavPath) override;

    // The command that would play the wave now: the program and its
    // arguments; empty where no sound can be played.
    static QStringList commandFor(const QString &wavPath, const Places &places);
    static Places systemPlaces();
};
