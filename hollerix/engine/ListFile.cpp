#include "ListFile.h"

#include "FileByteSource.h"
#include "FileDescriptor.h"
#include "IMessageBox.h"
#include "ListArchive.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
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
    const QByteArray nativePath = QFile::encodeName(path);
    // No O_TRUNC: an existing file is overwritten from its start only.
    FileDescriptor fd(::open(nativePath.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!fd.isValid()) {
        report(messages, MessageIcon::Exclamation, openFailedMessage(path, errno));
        return false;
    }
    const auto bytes = ListArchive::write(list);
    if (!bytes) {
        report(messages, MessageIcon::Exclamation, fileOpenErrorMessage(path));
        return false;
    }
    if (const int error = writeAll(fd.get(), *bytes)) {
        report(messages, MessageIcon::Exclamation, openFailedMessage(path, error));
        return false;
    }
    if (fd.close() != 0) {
        report(messages, MessageIcon::Exclamation, openFailedMessage(path, errno));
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
