#pragma once

#include "ByteSource.h"

#include <QByteArray>
#include <QByteArrayList>

#include <vector>

// Thrown when the bytes do not form a valid archive: a wrong class, schema or
// name, a reference to a number not yet read, or the end of the data before
// the structure is complete.
struct ArchiveFormatError
{
};

// Thrown when the source itself fails; carries the operating system's code.
struct ArchiveReadError
{
    int osError = 0;
};

// Reads the MFC (version 4) object-archive form written by ArchiveWriter and
// the forms that writer never produces (wide strings, 0x7FFF tags, object
// references).
class ArchiveReader
{
public:
    // Only classes named in knownClasses, with schema 0, are accepted.
    ArchiveReader(ByteSource &source, QByteArrayList knownClasses);

    quint8 readByte();
    quint16 readUInt16();
    quint32 readUInt32();
    qint32 readInt32() { return qint32(readUInt32()); }
    QByteArray readString();
    quint32 readCount();

    struct ObjectTag
    {
        enum class Kind {
            Null,      // no object
            New,       // an object whose fields follow
            Reference, // an object read before; no fields follow
        };
        Kind kind = Kind::Null;
        QByteArray className;
        quint32 objectNumber = 0;
    };
    // Reads the tag (and class description) that starts an object record.
    ObjectTag readObjectTag();

    // Up to maxSize of the bytes that follow, fewer at the end of the data
    // or when the source fails; never throws.
    QByteArray readUpTo(qint64 maxSize);

private:
    QByteArray readBytes(quint64 size);
    void readExact(char *data, qint64 size);
    quint64 readLength(quint8 first);
    quint32 classOrThrow(quint32 number) const;

    struct Entry
    {
        bool isClass = false;
        int classIndex = -1; // into m_knownClasses
    };

    ByteSource &m_source;
    QByteArrayList m_knownClasses;
    std::vector<Entry> m_entries; // index 0 stands for "no object"
    char m_buffer[65536];
    qint64 m_bufferPos = 0;
    qint64 m_bufferEnd = 0;
};
