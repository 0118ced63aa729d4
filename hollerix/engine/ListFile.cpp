#include "ListFile.h"

#include "FileByteSource.h"
#include "FileDescriptor.h"
#include "IMessageBox.h"
#include "ListArchive.h"

#include "common/LeftoverFiles.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// When this program started: a temporary file older than that cannot be
// one of a save still going on in this run.
const QDateTime startOfRun = QDateTime::currentDateTimeUtc();

// A save's temporary file beside target "name": ".name." and this many
// characters of [0-9a-z]. It is private until it takes the target's place.
constexpr int temporarySuffixLength = 8;
constexpr mode_t temporaryMode = 0600;

QByteArray temporaryStem(const QByteArray &target)
{
    const qsizetype slash = target.lastIndexOf('/');
    return target.left(slash + 1) + '.' + target.mid(slash + 1) + '.';
}

bool isTemporaryName(const QByteArray &name, const QByteArray &base)
{
    const QByteArray stem = '.' + base + '.';
    if (name.size() != stem.size() + temporarySuffixLength || !name.startsWith(stem))
        return false;
    return std::all_of(name.cbegin() + stem.size(), name.cend(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// The mode a file created with 0666 gets under this process's umask, read
// without changing it (umask(2) would, for every thread at once).
mode_t newFileMode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(0666 & ~mask);
            }
        }
    }
    return 0644;
}

// Why a path that is not a regular file cannot take a list.
QString notAFileKind(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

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

// Writes the bytes to a new file beside target and renames it over target,
// so that target holds either its old content or the whole new one, never a
// mix, whatever happens part way (a full disk, the process killed). An
// existing file's mode (and, where the process may, its owner) goes over to
// the new one; a new file gets the mode the umask gives. Until then the new
// file is private, so what a killed save leaves is recognisable (and
// removed by removeLeftovers). Returns 0 or the errno of the failing step;
// on failure target is untouched and the new file is gone.
int replaceFile(const QByteArray &target, const struct stat *old, const QByteArray &bytes)
{
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray directory = slash < 0 ? QByteArrayLiteral(".") : target.left(qMax<qsizetype>(slash, 1));
    const QByteArray stem = temporaryStem(target);

    QByteArray temporary;
    FileDescriptor fd;
    for (int attempt = 0; attempt < 100 && !fd.isValid(); ++attempt) {
        // 8 base-36 digits: the 41 random bits, always at full length.
        const quint64 random = QRandomGenerator::global()->generate64() % 2821109907456ull; // 36^8
        temporary = stem + QByteArray::number(random, 36).rightJustified(temporarySuffixLength, '0');
        fd.reset(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, temporaryMode));
        if (!fd.isValid() && errno != EEXIST)
            return errno;
    }
    if (!fd.isValid())
        return EEXIST;

    int error = 0;
    if (old) {
        // The owner first: a change of owner clears the set-id bits.
        [[maybe_unused]] const int owned = ::fchown(fd.get(), old->st_uid, old->st_gid);
    }
    error = writeAll(fd.get(), bytes);
    if (!error && ::fsync(fd.get()) != 0)
        error = errno;
    if (!error && ::fchmod(fd.get(), old ? old->st_mode & 07777 : newFileMode()) != 0)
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

QString ListFile::notAFileMessage(const QString &path, const QString &kind)
{
    return QStringLiteral("Saving %1 refused: it is %2, and a list is saved only as a regular file.").arg(path, kind);
}

QDateTime ListFile::programStart()
{
    return startOfRun;
}

void ListFile::removeLeftovers(const QString &path, const QDateTime &before)
{
    // Only what a save of this program left: still private.
    LeftoverFiles::remove(QFile::encodeName(path), isTemporaryName, temporaryMode, before.toMSecsSinceEpoch());
}

bool ListFile::SaveList(const CItemList &list, const QString &path, IMessageBox &messages)
{
    const auto bytes = ListArchive::write(list);
    if (!bytes) {
        report(messages, MessageIcon::Exclamation, fileOpenErrorMessage(path));
        return false;
    }
    // What saves of it killed part way left goes with the next save.
    removeLeftovers(path);
    const QByteArray target = LeftoverFiles::followLinks(QFile::encodeName(path));
    int error = target.isEmpty() ? errno : 0;
    if (!error) {
        struct stat old;
        if (::stat(target.constData(), &old) != 0) {
            error = replaceFile(target, nullptr, *bytes);
        } else if (S_ISDIR(old.st_mode)) {
            // What opening it for writing would say.
            error = EISDIR;
        } else if (!S_ISREG(old.st_mode)) {
            // A device, a pipe: nothing a list file may stand in for, and
            // writing into one could wait for ever.
            report(messages, MessageIcon::Exclamation, notAFileMessage(path, notAFileKind(old.st_mode)));
            return false;
        } else {
            // A file this user may not write stays refused, as it was when
            // it was written in place. Opened without waiting and looked at
            // once open: a pipe put there in the meantime would hold an
            // ordinary open until a reader came.
            FileDescriptor writable(::open(target.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            struct stat opened;
            if (!writable.isValid() || ::fstat(writable.get(), &opened) != 0) {
                error = errno;
            } else if (S_ISDIR(opened.st_mode)) {
                error = EISDIR;
            } else if (!S_ISREG(opened.st_mode)) {
                report(messages, MessageIcon::Exclamation, notAFileMessage(path, notAFileKind(opened.st_mode)));
                return false;
            } else {
                error = replaceFile(target, &old, *bytes);
            }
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
