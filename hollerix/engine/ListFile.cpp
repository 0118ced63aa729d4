#include "ListFile.h"

#include "FileByteSource.h"
#include "FileDescriptor.h"
#include "IMessageBox.h"
#include "ListArchive.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString withCode(const char *format, const QString &path, int osError)
{
    return QString::fromLatin1(format).arg(path, QString::number(uint(osError), 16));
}

void report(IMessageBox &messages, MessageIcon icon, const QString &text)
{
    messages.beep(icon);
    messages.showMessage(icon, text);
}

// Returns 0 or the errno of the failing write.
int writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        left -= n;
    }
    return 0;
}

// The file a save writes: the path itself or, when that is a symbolic link,
// the file it points to (followed as the system would, each link relative to
// its own directory). Empty, with errno set, for a loop of links.
QByteArray followLinks(QByteArray path)
{
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), link.data(), size_t(link.size()));
        if (n < 0)
            return path;
        link.truncate(n);
        if (link.startsWith('/'))
            path = link;
        else
            path = path.left(path.lastIndexOf('/') + 1) + link;
    }
    errno = ELOOP;
    return QByteArray();
}

// Returns 0 or the errno of the failing step.
int writeInPlace(const QByteArray &path, const QByteArray &bytes)
{
    FileDescriptor fd(::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!fd.isValid())
        return errno;
    if (const int error = writeAll(fd.get(), bytes))
        return error;
    return fd.close() == 0 ? 0 : errno;
}

// Writes the bytes to a new file beside target and renames it over target,
// so that target holds either its old content or the whole new one, never a
// mix, whatever happens part way (a full disk, the process killed). An
// existing file's mode (and, where the process may, its owner) goes over to
// the new one. Returns 0 or the errno of the failing step; on failure target
// is untouched and the new file is gone.
int replaceFile(const QByteArray &target, const struct stat *old, const QByteArray &bytes)
{
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray directory = slash < 0 ? QByteArrayLiteral(".") : target.left(qMax<qsizetype>(slash, 1));
    const QByteArray stem = target.left(slash + 1) + '.' + target.mid(slash + 1) + '.';

    QByteArray temporary;
    FileDescriptor fd;
    for (int attempt = 0; attempt < 100 && !fd.isValid(); ++attempt) {
        temporary = stem + QByteArray::number(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFull, 36);
        fd.reset(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd.isValid() && errno != EEXIST)
            return errno;
    }
    if (!fd.isValid())
        return EEXIST;

    int error = 0;
    if (old) {
        // The owner first: a change of owner clears the set-id bits.
        [[maybe_unused]] const int owned = ::fchown(fd.get(), old->st_uid, old->st_gid);
        if (::fchmod(fd.get(), old->st_mode & 07777) != 0)
            error = errno;
    }
    if (!error)
        error = writeAll(fd.get(), bytes);
    if (!error && ::fsync(fd.get()) != 0)
        error = errno;
    if (fd.close() != 0 && !error)
        error = errno;
    if (!error && ::rename(temporary.constData(), target.constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(temporary.constData());
        return error;
    }
    // The rename itself lasts once the directory is on disk.
    FileDescriptor dir(::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.isValid())
        ::fsync(dir.get());
    return 0;
}

} // namespace

QString ListFile::openFailedMessage(const QString &path, int osError)
{
    return withCode("Opening %1 failed (returned a 0x%2).", path, osError);
}

QString ListFile::loadFailedMessage(const QString &path, int osError)
{
    return withCode("Loading %1 failed (returned a 0x%2).", path, osError);
}

QString ListFile::fileOpenErrorMessage(const QString &path)
{
    return QStringLiteral("File Open Error: ") + path;
}

QString ListFile::corruptedMessage()
{
    return QStringLiteral("Error: Load failure.  File may be corrupted.");
}

bool ListFile::SaveList(const CItemList &list, const QString &path, IMessageBox &messages)
{
    const auto bytes = ListArchive::write(list);
    if (!bytes) {
        report(messages, MessageIcon::Exclamation, fileOpenErrorMessage(path));
        return false;
    }
    const QByteArray target = followLinks(QFile::encodeName(path));
    int error = target.isEmpty() ? errno : 0;
    if (!error) {
        struct stat old;
        if (::stat(target.constData(), &old) != 0) {
            error = replaceFile(target, nullptr, *bytes);
        } else if (S_ISREG(old.st_mode)) {
            // A file this user may not write stays refused, as it was when
            // it was written in place.
            FileDescriptor writable(::open(target.constData(), O_WRONLY | O_CLOEXEC));
            error = writable.isValid() ? replaceFile(target, &old, *bytes) : errno;
        } else {
            // Not a file a new one may stand in for (a directory, a device, a
            // pipe): written as it is, or refused by the system.
            error = writeInPlace(target, *bytes);
        }
    }
    if (error) {
        report(messages, MessageIcon::Exclamation, openFailedMessage(path, error));
        return false;
    }
    return true;
}

ListFile::LoadResult ListFile::LoadList(const QString &path, std::unique_ptr<CItemList> &current,
                                        IMessageBox &messages)
{
    const QByteArray nativePath = QFile::encodeName(path);
    FileDescriptor fd(::open(nativePath.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.isValid()) {
        report(messages, MessageIcon::Exclamation, loadFailedMessage(path, errno));
        return LoadResult::OpenFailed;
    }
    FileByteSource source(fd.get());
    auto result = ListArchive::read(source);
    switch (result.status) {
    case ListArchive::ReadResult::Status::Loaded:
        current = std::move(result.list);
        return LoadResult::Loaded;
    case ListArchive::ReadResult::Status::NoObject:
        return LoadResult::NothingRead;
    case ListArchive::ReadResult::Status::ReadError:
        report(messages, MessageIcon::Exclamation, loadFailedMessage(path, result.osError));
        return LoadResult::OpenFailed;
    case ListArchive::ReadResult::Status::FormatError:
        break;
    }
    report(messages, MessageIcon::Stop, corruptedMessage());
    return LoadResult::FormatError;
}
