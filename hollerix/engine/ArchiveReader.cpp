#include "ArchiveReader.h"

#include "ArchiveTags.h"

#include <QString>

#include <algorithm>
#include <cstring>

ArchiveReader::ArchiveReader(ByteSource &source, QByteArrayList knownClasses)
    : m_source(source)
    , m_knownClasses(std::move(knownClasses))
{
    m_entries.emplace_back();
}

void ArchiveReader::readExact(char *data, qint64 size)
{
    while (size > 0) {
        if (m_bufferPos == m_bufferEnd) {
            const qint64 got = m_source.read(m_buffer, qint64(sizeof m_buffer));
            if (got < 0)
                throw ArchiveReadError{m_source.error()};
            if (got == 0)
                throw ArchiveFormatError{};
            m_bufferPos = 0;
            m_bufferEnd = got;
        }
        const qint64 n = std::min(size, m_bufferEnd - m_bufferPos);
        std::memcpy(data, m_buffer + m_bufferPos, size_t(n));
        m_bufferPos += n;
        data += n;
        size -= n;
    }
}

QByteArray ArchiveReader::readBytes(quint64 size)
{
    // Grow as the bytes arrive, so that a forged length cannot make us
    // allocate more than the data really holds.
    // The usual short string is in the buffer whole: one copy from there.
    if (size > 0 && size <= quint64(m_bufferEnd - m_bufferPos)) {
        QByteArray result(m_buffer + m_bufferPos, qsizetype(size));
        m_bufferPos += qint64(size);
        return result;
    }
    QByteArray result;
    constexpr quint64 chunk = 65536;
    while (size > 0) {
        const quint64 n = std::min(size, chunk);
        const qsizetype old = result.size();
        result.resize(old + qsizetype(n));
        readExact(result.data() + old, qint64(n));
        size -= n;
    }
    return result;
}

quint8 ArchiveReader::readByte()
{
    // Most bytes are in the buffer already: no copy through readExact.
    if (m_bufferPos < m_bufferEnd)
        return quint8(m_buffer[m_bufferPos++]);
    char c;
    readExact(&c, 1);
    return quint8(c);
}

quint16 ArchiveReader::readUInt16()
{
    if (m_bufferEnd - m_bufferPos >= 2) {
        const auto *p = reinterpret_cast<const uchar *>(m_buffer + m_bufferPos);
        m_bufferPos += 2;
        return quint16(p[0] | p[1] << 8);
    }
    const quint16 low = readByte();
    return quint16(low | (quint16(readByte()) << 8));
}

quint32 ArchiveReader::readUInt32()
{
    if (m_bufferEnd - m_bufferPos >= 4) {
        const auto *p = reinterpret_cast<const uchar *>(m_buffer + m_bufferPos);
        m_bufferPos += 4;
        return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
    }
    const quint32 low = readUInt16();
    return low | (quint32(readUInt16()) << 16);
}

quint64 ArchiveReader::readLength(quint8 first)
{
    if (first < 0xFF)
        return first;
    const quint16 word = readUInt16();
    if (word < 0xFFFF)
        return word;
    return readUInt32();
}

QByteArray ArchiveReader::readString()
{
    const quint8 first = readByte();
    if (first < 0xFF)
        return readBytes(first);
    const quint16 word = readUInt16();
    if (word == 0xFFFE) {
        // Wide form: a second prefix counts UTF-16 code units. The program's
        // 8-bit text is UTF-8, which holds every character; a surrogate
        // without its partner is no character and becomes U+FFFD.
        const quint64 units = readLength(readByte());
        const QByteArray raw = readBytes(units * 2);
        QString text(qsizetype(units), Qt::Uninitialized);
        for (quint64 i = 0; i < units; ++i)
            text[qsizetype(i)] = QChar(quint16(quint8(raw[qsizetype(2 * i)]) | (quint8(raw[qsizetype(2 * i + 1)]) << 8)));
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            else if (text[i].isSurrogate())
                text[i] = QChar::ReplacementCharacter;
        }
        return text.toUtf8();
    }
    if (word < 0xFFFF)
        return readBytes(word);
    return readBytes(readUInt32());
}

quint32 ArchiveReader::readCount()
{
    const quint16 word = readUInt16();
    if (word < 0xFFFF)
        return word;
    return readUInt32();
}

quint32 ArchiveReader::classOrThrow(quint32 number) const
{
    if (number == 0 || number >= m_entries.size() || !m_entries[number].isClass)
        throw ArchiveFormatError{};
    return number;
}

ArchiveReader::ObjectTag ArchiveReader::readObjectTag()
{
    const quint16 tag = readUInt16();
    quint32 classNumber = 0;
    quint32 reference = 0;
    bool isReference = false;

    if (tag == ArchiveTags::Null) {
        return {};
    } else if (tag == ArchiveTags::NewClass) {
        const quint16 schema = readUInt16();
        const quint16 nameLength = readUInt16();
        if (nameLength >= ArchiveTags::MaxClassNameLength)
            throw ArchiveFormatError{};
        const QByteArray name = readBytes(nameLength);
        const int index = int(m_knownClasses.indexOf(name));
        if (index < 0 || schema != 0)
            throw ArchiveFormatError{};
        m_entries.push_back(Entry{true, index});
        classNumber = quint32(m_entries.size() - 1);
    } else if (tag == ArchiveTags::BigObject) {
        const quint32 value = readUInt32();
        if (value & ArchiveTags::BigClassFlag) {
            classNumber = classOrThrow(value & ~ArchiveTags::BigClassFlag);
        } else {
            isReference = true;
            reference = value;
        }
    } else if (tag & ArchiveTags::ClassFlag) {
        classNumber = classOrThrow(tag & ~ArchiveTags::ClassFlag);
    } else {
        isReference = true;
        reference = tag;
    }

    ObjectTag result;
    if (isReference) {
        if (reference == 0)
            return result;
        if (reference >= m_entries.size() || m_entries[reference].isClass)
            throw ArchiveFormatError{};
        result.kind = ObjectTag::Kind::Reference;
        result.objectNumber = reference;
        result.className = m_knownClasses.at(m_entries[reference].classIndex);
        return result;
    }
    const int classIndex = m_entries[classNumber].classIndex;
    m_entries.push_back(Entry{false, classIndex});
    result.kind = ObjectTag::Kind::New;
    result.objectNumber = quint32(m_entries.size() - 1);
    result.className = m_knownClasses.at(classIndex);
    return result;
}

QByteArray ArchiveReader::readUpTo(qint64 maxSize)
{
    QByteArray result;
    while (result.size() < maxSize) {
        if (m_bufferPos == m_bufferEnd) {
            const qint64 got = m_source.read(m_buffer, qint64(sizeof m_buffer));
            if (got <= 0)
                break;
            m_bufferPos = 0;
            m_bufferEnd = got;
        }
        const qint64 n = std::min(maxSize - result.size(), m_bufferEnd - m_bufferPos);
        result.append(m_buffer + m_bufferPos, qsizetype(n));
        m_bufferPos += n;
    }
    return result;
}
