#include "TextBuffer.h"

#include "common/ByteText.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Windows-1252 at 0x80..0x9F; from 0xA0 on it agrees with Latin-1. The five
// codes it leaves undefined stand for the C1 controls of their numbers.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t windows1252(quint8 byte)
{
    return byte >= 0x80 && byte < 0xA0 ? Windows1252High[byte - 0x80] : char16_t(byte);
}

TextBuffer::Load fromStat(const struct stat &st, qint64 maxBytes)
{
    if (!S_ISREG(st.st_mode))
        return TextBuffer::Load::NotRegularFile;
    if (st.st_size > maxBytes)
        return TextBuffer::Load::TooLarge;
    return TextBuffer::Load::Loaded;
}

class FileHandle
{
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

void TextBuffer::setText(const QString &text)
{
    m_text = text;
    m_reading = reading(m_text);
}

TextBuffer::Load TextBuffer::inspect(const QString &path, qint64 maxBytes)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Load::Missing : Load::Unreadable;
    return fromStat(st, maxBytes);
}

TextBuffer::Load TextBuffer::load(const QString &path, qint64 maxBytes)
{
    // Judged before opening, since opening a device may do something, and
    // again on what was opened, which may have taken the name's place in
    // between; O_NONBLOCK keeps a FIFO from holding the open.
    if (const Load found = inspect(path, maxBytes); found != Load::Loaded)
        return found;
    const FileHandle file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd() < 0)
        return errno == ENOENT || errno == ENOTDIR ? Load::Missing : Load::Unreadable;
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0)
        return Load::Unreadable;
    if (const Load opened = fromStat(st, maxBytes); opened != Load::Loaded)
        return opened;

    // A file that grows while it is read is still held to the bound.
    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size) + 1);
    constexpr qint64 Chunk = 64 * 1024;
    for (;;) {
        const qint64 left = maxBytes - bytes.size(); // never negative here
        const qint64 room = left >= Chunk ? Chunk : left + 1;
        const qsizetype old = bytes.size();
        bytes.resize(old + room);
        const ssize_t got = ::read(file.fd(), bytes.data() + old, size_t(room));
        if (got < 0 && errno == EINTR) {
            bytes.resize(old);
            continue;
        }
        if (got < 0)
            return Load::Unreadable;
        bytes.resize(old + got);
        if (bytes.size() > maxBytes)
            return Load::TooLarge;
        if (got == 0)
            break;
    }
    setText(ByteText::decode(bytes));
    return Load::Loaded;
}

QByteArray TextBuffer::bytes() const
{
    return ByteText::encode(m_text);
}

bool TextBuffer::saveFile(const QString &path, QFileDevice::Permissions permissions) const
{
    // QTemporaryFile creates its file readable and writable by the owner
    // only, so nobody else can open it before the permissions are set.
    // QSaveFile would create a new file with the umask's permissions first.
    const QFileInfo target(path);
    QTemporaryFile temporary(target.absolutePath() + QLatin1Char('/') + target.fileName()
                             + QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        return false;
    if (temporary.permissions() != permissions && !temporary.setPermissions(permissions))
        return false;

    const QByteArray bytes = this->bytes();
    if (temporary.write(bytes) != bytes.size() || !temporary.flush())
        return false;
    if (::fsync(temporary.handle()) != 0)
        return false;
    const QString temporaryName = temporary.fileName();
    temporary.close();
    if (temporary.error() != QFileDevice::NoError)
        return false;

    // rename(2) replaces the target in one step; QFile::rename would refuse
    // an existing target.
    if (std::rename(QFile::encodeName(temporaryName).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData())
        != 0)
        return false; // the temporary file is removed on the way out
    temporary.setAutoRemove(false);
    return true;
}

qsizetype TextBuffer::findWord(const QString &word, qsizetype from) const
{
    if (word.isEmpty())
        return -1;
    const QString wanted = reading(word);
    const QString &text = m_reading;
    for (qsizetype at = text.indexOf(wanted, from, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(wanted, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + wanted.size();
        const bool startsWord = at == 0 || !isWordChar(characterBefore(text, at));
        const bool endsWord = end == text.size() || !isWordChar(characterAt(text, end));
        if (startsWord && endsWord)
            return at;
    }
    return -1;
}

qsizetype TextBuffer::findChar(QChar c, qsizetype from) const
{
    return m_text.indexOf(c, from);
}

void TextBuffer::replace(qsizetype position, qsizetype length, const QString &with)
{
    m_text.replace(position, length, with);
    m_reading = reading(m_text);
}

QString TextBuffer::reading(QStringView text)
{
    QString read = text.toString();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (const auto byte = ByteText::escapedByte(text, i))
            read[i] = QChar(windows1252(*byte));
    }
    return read;
}

char32_t TextBuffer::characterBefore(QStringView text, qsizetype position)
{
    const QChar last = text[position - 1];
    if (last.isLowSurrogate() && position >= 2 && text[position - 2].isHighSurrogate())
        return QChar::surrogateToUcs4(text[position - 2], last);
    return last.unicode();
}

char32_t TextBuffer::characterAt(QStringView text, qsizetype position)
{
    const QChar first = text[position];
    if (first.isHighSurrogate() && position + 1 < text.size() && text[position + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(first, text[position + 1]);
    return first.unicode();
}
