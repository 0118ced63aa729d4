#pragma once

#include "ByteSource.h"

// Reads an open file descriptor (not owned).
class FileByteSource final : public ByteSource
{
public:
    explicit FileByteSource(int fd)
        : m_fd(fd)
    {
    }
    qint64 read(char *data, qint64 maxSize) override;
    int error() const override { return m_error; }

private:
    int m_fd;
    int m_error = 0;
};
