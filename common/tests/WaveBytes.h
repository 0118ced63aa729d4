#pragma once

#include <QByteArray>
#include <QtEndian>

// Wave file bytes for the tests of the sound player and of what plays
// through it: any chunk layout, good or broken.
namespace WaveBytes {

struct Fmt
{
    quint16 tag = 1;
    quint16 channels = 1;
    quint32 rate = 8000;
    quint16 bits = 8;
    int blockAlign = -1; // -1: as it should be
    bool extensible = false;
    quint16 subTag = 1;
};

inline void add16(QByteArray &b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}

inline void add32(QByteArray &b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

inline QByteArray chunk(const QByteArray &id, const QByteArray &body, qint64 declared = -1)
{
    QByteArray c = id;
    add32(c, quint32(declared < 0 ? body.size() : declared));
    c += body;
    if (body.size() % 2)
        c += '\0';
    return c;
}

inline QByteArray fmtChunk(const Fmt &f)
{
    QByteArray body;
    const quint16 align = f.blockAlign < 0 ? quint16(f.channels * f.bits / 8) : quint16(f.blockAlign);
    add16(body, f.extensible ? 0xFFFE : f.tag);
    add16(body, f.channels);
    add32(body, f.rate);
    add32(body, f.rate * align);
    add16(body, align);
    add16(body, f.bits);
    if (f.extensible) {
        add16(body, 22);
        add16(body, f.bits);
        add32(body, 0);
        add16(body, f.subTag);
        body += QByteArray(14, '\x10');
    }
    return chunk("fmt ", body);
}

inline QByteArray riff(const QByteArray &chunks)
{
    QByteArray b = "RIFF";
    add32(b, quint32(4 + chunks.size()));
    return b + "WAVE" + chunks;
}

// A tenth of a second of silence, 8-bit mono at 8 kHz.
inline QByteArray silenceWave()
{
    return riff(fmtChunk(Fmt()) + chunk("data", QByteArray(800, char(0x80))));
}

} // namespace WaveBytes
