#include "ExternalSoundPlayer.h"

#include "common/SignalBridge.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

QStringList ExternalSoundPlayer::commandFor(const QString &wavPath, const Places &places)
{
    const auto with = [&](const QString &program, QStringList arguments) -> QStringList {
        const QString found = places.findProgram(program);
        if (found.isEmpty())
            return {};
        return QStringList{found} + arguments;
    };
    if (!places.runtimeDirectory.isEmpty()) {
        const QDir runtime(places.runtimeDirectory);
        if (QFileInfo::exists(runtime.filePath(QStringLiteral("pulse/native")))) {
            QStringList command = with(QStringLiteral("paplay"), {QStringLiteral("--"), wavPath});
            if (!command.isEmpty())
                return command;
        }
        if (QFileInfo::exists(runtime.filePath(QStringLiteral("pipewire-0")))) {
            QStringList command = with(QStringLiteral("pw-play"), {QStringLiteral("--"), wavPath});
            if (!command.isEmpty())
                return command;
        }
    }
    // A playback device of ALSA's: pcmC<card>D<device>p.
    const QStringList devices =
        QDir(places.deviceDirectory).entryList({QStringLiteral("pcmC*D*p")}, QDir::System | QDir::Files);
    if (!devices.isEmpty())
        return with(QStringLiteral("aplay"), {QStringLiteral("-q"), QStringLiteral("--"), wavPath});
    return {};
}

ExternalSoundPlayer::Places ExternalSoundPlayer::systemPlaces()
{
    Places places;
    places.runtimeDirectory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    places.findProgram = [](const QString &program) { return QStandardPaths::findExecutable(program); };
    return places;
}

void ExternalSoundPlayer::play(const QString &wavPath)
{
    QStringList command = commandFor(wavPath, systemPlaces());
    if (command.isEmpty())
        return;
    QProcess process;
    process.setProgram(command.takeFirst());
    process.setArguments(command);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The player gets the end signals at their defaults, as the alert
    // command does.
    const SignalBridge::DefaultsForChild defaults;
    process.startDetached();
}
