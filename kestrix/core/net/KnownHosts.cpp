/*
 * Appends a host key to the OpenSSH file under the home directory. append() makes the directory if
 * needed, opens or creates the file and writes one line, setting reason on each failure.
 */
#include "KnownHosts.h"

#include <QDir>
#include <QFile>

namespace KnownHosts {

QString sshDirectory()
{
    return QDir::homePath() + QStringLiteral("/.ssh");
}

QString filePath()
{
    return sshDirectory() + QStringLiteral("/known_hosts");
}

bool append(const SshHostKey &key, QString *reason)
{
    const QString dir = sshDirectory();
    if (!QDir(dir).exists()) {
        if (!QDir().mkpath(dir)) {
            *reason = QStringLiteral("cannot make %1").arg(dir);
            return false;
        }
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QFile file(filePath());
    const bool existed = file.exists();
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) {
        *reason = file.errorString();
        return false;
    }
    // Rights are set only on a file just created; one that was there keeps its own.
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A last line without its line end would run into ours.
    QByteArray line = key.knownHostsLine();
    if (file.size() > 0) {
        QFile reader(filePath());
        if (reader.open(QIODevice::ReadOnly) && reader.seek(reader.size() - 1) && reader.read(1) != "\n")
            line.prepend('\n');
    }
    // flush() hands the buffered line to the system now, so that a failed write still returns
    // false.
    if (file.write(line) != line.size() || !file.flush()) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

} // namespace KnownHosts
