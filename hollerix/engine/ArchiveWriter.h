#pragma once

#include <QByteArray>
#include <QHash>

// Writes the MFC (version 4) object-archive form: little-endian integers,
// length-prefixed single-byte strings, element counts and object tags with
// class descriptions numbered in one sequence with the objects.
class ArchiveWriter
{
public:
    void writeByte(quint8 value);
    void writeUInt16(quint16 value);
    void writeUInt32(quint32 value);
    void writeInt32(qint32 value) { writeUInt32(quint32(value)); }
    // False when the string is too long for any length prefix; nothing is
    // written then.
    bool writeString(const QByteArray &text);
    void writeCount(quint32 count);
    // Writes the tag that starts an object of the named class: the class
    // description the first time, a class reference afterwards. The object
    // takes the next number.
    void beginObject(const QByteArray &className, quint16 schema = 0);

    const QByteArray &data() const { return m_data; }

private:
    QByteArray m_data;
    QHash<QByteArray, quint32> m_classNumbers;
    quint32 m_nextNumber = 1;
};
