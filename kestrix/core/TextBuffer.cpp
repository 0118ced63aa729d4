#include "TextBuffer.h"

#include "ByteReading.h"

#include "common/ByteText.h"
#include "common/LeftoverFiles.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TextBuffer::Load fromStat(const struct stat &st, qint64 maxBytes)
{
    if (!S_ISREG(st.st_mode))
        return TextBuffer::Load::NotRegularFile;
    if (st.st_size > maxBytes)
        return TextBuffer::Load::TooLarge;
    return TextBuffer::Load::Loaded;
}

// A save's temporary file: the target's name, a dot and six characters.
bool isTemporaryName(const QByteArray &name, const QByteArray &base)
{
    if (name.size() != base.size() + 7 || !name.startsWith(base) || name.at(base.size()) != '.')
        return false;
    return std::all_of(name.cbegin() + base.size() + 1, name.cend(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

mode_t modeOf(QFileDevice::Permissions permissions)
{
    mode_t mode = 0;
    const std::pair<QFileDevice::Permission, mode_t> bits[] = {
        {QFileDevice::ReadOwner, S_IRUSR}, {QFileDevice::WriteOwner, S_IWUSR}, {QFileDevice::ExeOwner, S_IXUSR},
        {QFileDevice::ReadGroup, S_IRGRP}, {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH}, {QFileDevice::WriteOther, S_IWOTH}, {QFileDevice::ExeOther, S_IXOTH},
    };
    for (const auto &[permission, bit] : bits) {
        if (permissions.testFlag(permission))
            mode |= bit;
    }
    return mode;
}

// A temporary file beside target, removed again unless kept.
class TemporaryFile
{
public:
    explicit TemporaryFile(const QByteArray &target)
        : m_name(target + ".XXXXXX")
        , m_fd(::mkostemp(m_name.data(), O_CLOEXEC))
    {
    }
    ~TemporaryFile()
    {
        close();
        if (m_fd != Closed && !m_kept)
            ::unlink(m_name.constData());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const QByteArray &name() const { return m_name; }
    bool close()
    {
        if (m_fd < 0)
            return true;
        const bool closed = ::close(m_fd) == 0;
        m_fd = Done;
        return closed;
    }
    void keep() { m_kept = true; }

private:
    static constexpr int Closed = -1; // never created
    static constexpr int Done = -2;   // created and closed
    QByteArray m_name;
    int m_fd;
    bool m_kept = false;
};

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

const QString &TextBuffer::text() const
{
    if (!m_hasText) {
        m_text = ByteText::decode(m_bytes);
        m_hasText = true;
    }
    return m_text;
}

const QString &TextBuffer::readText() const
{
    if (!m_hasReading) {
        m_reading = reading(text());
        m_hasReading = true;
    }
    return m_reading;
}

void TextBuffer::setText(const QString &text)
{
    m_text = text;
    m_hasText = true;
    m_bytes.clear();
    m_hasBytes = false;
    m_reading.clear();
    m_hasReading = false;
}

void TextBuffer::setBytes(const QByteArray &bytes)
{
    m_bytes = bytes;
    m_hasBytes = true;
    m_text.clear();
    m_hasText = false;
    m_reading.clear();
    m_hasReading = false;
}

TextBuffer::Load TextBuffer::inspect(const QString &path, qint64 maxBytes)
{
    struct stat st {};
    if (::stat(ByteText::encode(path).constData(), &st) != 0)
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
        ::open(ByteText::encode(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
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
    setBytes(bytes);
    return Load::Loaded;
}

QByteArray TextBuffer::bytes() const
{
    if (!m_hasBytes) {
        m_bytes = ByteText::encode(m_text);
        m_hasBytes = true;
    }
    return m_bytes;
}

bool TextBuffer::saveFile(const QString &path, QFileDevice::Permissions permissions, QString *reason) const
{
    // Taken at once: cleaning up after a failure may change errno.
    auto fail = [reason](int error) {
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(error));
        return false;
    };
    // A link is kept: what changes is the file it points to, replaced as a
    // file of its own is. Anything but a regular file there is left alone;
    // renaming over a device would replace the device.
    const QByteArray target = LeftoverFiles::followLinks(ByteText::encode(path));
    if (target.isEmpty())
        return fail(ELOOP);
    struct stat st {};
    if (::lstat(target.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);

    // mkstemp creates the file readable and writable by the owner only, so
    // nobody else can open it before its permissions are set.
    TemporaryFile temporary(target);
    if (!temporary.isOpen())
        return fail(errno);
    const QByteArray bytes = this->bytes();
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t n = ::write(temporary.fd(), bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC);
        written += n;
    }
    // Private until complete: a file a crash leaves is its owner's alone,
    // whatever the page's permissions, and removeLeftovers() knows it.
    if (::fsync(temporary.fd()) != 0 || ::fchmod(temporary.fd(), modeOf(permissions)) != 0 || !temporary.close())
        return fail(errno);
    // rename(2) replaces the target in one step.
    if (::rename(temporary.name().constData(), target.constData()) != 0)
        return fail(errno);
    temporary.keep();
    return true;
}

void TextBuffer::removeLeftovers(const QString &path, QFileDevice::Permissions permissions, const QDateTime &before)
{
    // Only what a save of this program leaves: with the permissions the save
    // gives it.
    LeftoverFiles::remove(ByteText::encode(path), isTemporaryName, modeOf(permissions), before.toMSecsSinceEpoch());
}

qsizetype TextBuffer::findWord(const QString &word, qsizetype from) const
{
    if (word.isEmpty())
        return -1;
    const QString wanted = reading(word);
    const QString &text = readText();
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
    return text().indexOf(c, from);
}

void TextBuffer::replace(qsizetype position, qsizetype length, const QString &with)
{
    text();
    m_text.replace(position, length, with);
    m_hasBytes = false;
    m_hasReading = false;
}

QString TextBuffer::reading(QStringView text)
{
    QString read = text.toString();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (const auto byte = ByteText::escapedByte(text, i))
            read[i] = QChar(ByteReading::windows1252(*byte));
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
