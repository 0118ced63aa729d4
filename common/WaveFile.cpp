#include "WaveFile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

constexpr quint16 FormatPcm = 1;
constexpr quint16 FormatFloat = 3;
constexpr quint16 FormatExtensible = 0xFFFE;

quint16 word(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 dword(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

QAudioFormat::SampleFormat sampleFormat(quint16 tag, quint16 bits)
{
    if (tag == FormatPcm) {
        switch (bits) {
        case 8:
            return QAudioFormat::UInt8;
        case 16:
            return QAudioFormat::Int16;
        case 32:
            return QAudioFormat::Int32;
        default:
            break;
        }
    } else if (tag == FormatFloat && bits == 32) {
        return QAudioFormat::Float;
    }
    return QAudioFormat::Unknown;
}

} // namespace

std::optional<WaveFile> WaveFile::read(const QString &path)
{
    // Only a regular file: opening a FIFO would wait for a writer, and the
    // sound is played on the window's thread.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxFileSize)
        return std::nullopt;
    return parse(file.read(MaxFileSize));
}

std::optional<WaveFile> WaveFile::parse(const QByteArray &bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return std::nullopt;

    std::optional<QAudioFormat> format;
    int blockAlign = 0;
    QByteArray samples;
    bool haveData = false;
    // Chunks follow one another, each padded to an even length.
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const qint64 size = dword(bytes, at + 4);
        const qsizetype body = at + 8;
        const qsizetype available = qsizetype(qMin<qint64>(size, bytes.size() - body));
        if (id == "fmt " && available >= 16 && !format) {
            quint16 tag = word(bytes, body);
            const quint16 channels = word(bytes, body + 2);
            const quint32 rate = dword(bytes, body + 4);
            blockAlign = word(bytes, body + 12);
            const quint16 bits = word(bytes, body + 14);
            if (tag == FormatExtensible && available >= 26)
                tag = word(bytes, body + 24); // the sub-format's first two bytes
            const QAudioFormat::SampleFormat sample = sampleFormat(tag, bits);
            if (sample == QAudioFormat::Unknown || channels < 1 || channels > 8 || rate < 1000 || rate > 384000
                || blockAlign != channels * bits / 8)
                return std::nullopt;
            QAudioFormat f;
            f.setSampleFormat(sample);
            f.setChannelCount(channels);
            f.setSampleRate(int(rate));
            format = f;
        } else if (id == "data" && !haveData) {
            // A file cut short plays what it holds.
            samples = bytes.mid(body, available);
            haveData = true;
        }
        at = body + qsizetype(qMin<qint64>(size + (size & 1), bytes.size()));
    }
    if (!format || !haveData || blockAlign <= 0)
        return std::nullopt;
    samples.truncate(samples.size() - samples.size() % blockAlign);
    if (samples.isEmpty())
        return std::nullopt;

    WaveFile wave;
    wave.m_format = *format;
    wave.m_samples = samples;
    return wave;
}
