#pragma once

#include <QByteArray>
#include <QtGlobal>

// Where an archive reader takes its bytes from: a file or a memory block.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // Reads up to maxSize bytes; returns the number read, 0 at the end, or
    // -1 on a read error with the operating system's code in error().
    virtual qint64 read(char *data, qint64 maxSize) = 0;
    virtual int error() const { return 0; }
};

class MemoryByteSource final : public ByteSource
{
public:
    explicit MemoryByteSource(QByteArray data)
        : m_data(std::move(data))
    {
    }
    MemoryByteSource(const char *data, qint64 size)
        : m_data(QByteArray::fromRawData(data, qsizetype(size)))
    {
    }

    qint64 read(char *data, qint64 maxSize) override;

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};
