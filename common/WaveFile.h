#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QString>

#include <optional>

// A wave file (RIFF "WAVE") read whole for playing: its sample format and
// its sample bytes. Plain PCM of 8, 16 or 32 bits and 32-bit float, as
// notify and alert sounds come; anything else, or a file cut short before
// its first samples, is not taken.
class WaveFile
{
public:
    // Notify and alert sounds are short; a larger file is not read at all.
    static constexpr qint64 MaxFileSize = 64 * 1024 * 1024;

    static std::optional<WaveFile> read(const QString &path);
    static std::optional<WaveFile> parse(const QByteArray &bytes);

    const QAudioFormat &format() const { return m_format; }
    const QByteArray &samples() const { return m_samples; }

private:
    QAudioFormat m_format;
    QByteArray m_samples;
};
