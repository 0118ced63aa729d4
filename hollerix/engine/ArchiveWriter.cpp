#include "ArchiveWriter.h"

#include "ArchiveTags.h"

void ArchiveWriter::writeByte(quint8 value)
{
    m_data.append(char(value));
}

void ArchiveWriter::writeUInt16(quint16 value)
{
    writeByte(quint8(value));
    writeByte(quint8(value >> 8));
}

void ArchiveWriter::writeUInt32(quint32 value)
{
    writeUInt16(quint16(value));
    writeUInt16(quint16(value >> 16));
}

bool ArchiveWriter::writeString(const QByteArray &text)
{
    const qint64 length = text.size();
    if (length > qint64(0xFFFFFFFFu))
        return false;
    if (length < 0xFF) {
        writeByte(quint8(length));
    } else if (length < 0xFFFE) {
        writeByte(0xFF);
        writeUInt16(quint16(length));
    } else {
        writeByte(0xFF);
        writeUInt16(0xFFFF);
        writeUInt32(quint32(length));
    }
    m_data.append(text);
    return true;
}

void ArchiveWriter::writeCount(quint32 count)
{
    if (count < 0xFFFF) {
        writeUInt16(quint16(count));
    } else {
        writeUInt16(0xFFFF);
        writeUInt32(count);
    }
}

void ArchiveWriter::beginObject(const QByteArray &className, quint16 schema)
{
    const auto known = m_classNumbers.constFind(className);
    if (known == m_classNumbers.constEnd()) {
        writeUInt16(ArchiveTags::NewClass);
        writeUInt16(schema);
        writeUInt16(quint16(className.size()));
        m_data.append(className);
        m_classNumbers.insert(className, m_nextNumber++);
    } else if (*known < ArchiveTags::BigObject) {
        writeUInt16(quint16(ArchiveTags::ClassFlag | *known));
    } else {
        writeUInt16(ArchiveTags::BigObject);
        writeUInt32(ArchiveTags::BigClassFlag | *known);
    }
    ++m_nextNumber; // the object itself
}
