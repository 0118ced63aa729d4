/*
 * Resolves symbolic links at the end of a path and deletes temporary files that a name test
 * accepts. remove() searches the directory of the path and, when followLinks() leads elsewhere,
 * that of the target too. A file goes only after name, type, owner, permissions and age have all
 * passed; a directory that cannot be opened is skipped.
 */
#include "LeftoverFiles.h"

#include <QByteArrayList>

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LeftoverFiles {

QByteArray followLinks(QByteArray path)
{
    // The bound ends a circle such as a -> b -> a.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        // One byte more than the link needs, because readlink() cuts silently: a result that fills
        // the buffer may be incomplete.
        QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 255) + 1, Qt::Uninitialized);
        ssize_t n = 0;
        // A link that grew since lstat fills the buffer: try a larger one.
        while ((n = ::readlink(path.constData(), target.data(), size_t(target.size()))) == ssize_t(target.size()))
            target.resize(target.size() * 2);
        if (n < 0)
            return path;
        target.truncate(n);
        // A relative target replaces only the last part: /a/link to b/c becomes /a/b/c.
        if (!target.startsWith('/'))
            target.prepend(path.left(path.lastIndexOf('/') + 1));
        path = target;
    }
    errno = ELOOP;
    return {};
}

void remove(const QByteArray &path, NameTest isTemporary, mode_t mode, qint64 beforeMs)
{
    QByteArrayList files{path};
    const QByteArray target = followLinks(path);
    if (!target.isEmpty() && target != path)
        files << target;
    for (const QByteArray &file : std::as_const(files)) {
        const qsizetype slash = file.lastIndexOf('/');
        const QByteArray directory = file.left(slash + 1); // empty: the current one
        const QByteArray base = file.mid(slash + 1);
        DIR *listing = ::opendir(directory.isEmpty() ? "." : directory.constData());
        if (!listing)
            continue;
        while (const dirent *entry = ::readdir(listing)) {
            const QByteArray name(entry->d_name);
            if (!isTemporary(name, base))
                continue;
            const QByteArray leftover = directory + name;
            struct stat st {};
            // lstat() looks at a link itself, so a symbolic link with a fitting name fails the
            // regular-file test.
            if (::lstat(leftover.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()
                || (st.st_mode & 07777) != mode
                || qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000 >= beforeMs)
                continue;
            ::unlink(leftover.constData());
        }
        ::closedir(listing);
    }
}

} // namespace LeftoverFiles
