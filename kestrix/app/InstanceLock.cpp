#include "InstanceLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray RaiseRequest = QByteArrayLiteral("raise\n");
const QByteArray RaiseAnswer = QByteArrayLiteral("raised\n");
constexpr int AnswerTimeoutMs = 2000;

} // namespace

InstanceLock::InstanceLock(const QString &directory, QObject *parent)
    : QObject(parent)
    , m_directory(directory)
    , m_lock(QDir(directory).filePath(fileName()))
{
    // A Kestrix runs for days: only a gone process frees its lock, never
    // the lock's age (which would count after 30 s where the file system
    // has no flock() to tell a live holder).
    m_lock.setStaleLockTime(0);
}

InstanceLock::~InstanceLock() = default;

QString InstanceLock::fileName()
{
    return QStringLiteral("Kestrix.lock");
}

InstanceLock::Result InstanceLock::tryLock()
{
    // The lock holds the process and host: private, as the program's other
    // files are, whatever the umask would let through. The lock file takes
    // no mode of its own, so the umask is narrowed while it is created.
    const mode_t umask = ::umask(S_IRWXG | S_IRWXO);
    const bool locked = m_lock.tryLock(0);
    ::umask(umask);
    if (locked)
        return Result::Locked;
    return m_lock.error() == QLockFile::LockFailedError ? Result::HeldByAnother : Result::Failed;
}

qint64 InstanceLock::holderPid() const
{
    qint64 pid = 0;
    QString hostName;
    QString application;
    return m_lock.getLockInfo(&pid, &hostName, &application) ? pid : 0;
}

QString InstanceLock::errorText() const
{
    switch (m_lock.error()) {
    case QLockFile::NoError:
        return {};
    case QLockFile::LockFailedError:
        return QStringLiteral("it is held by another process");
    case QLockFile::PermissionError:
        return QStringLiteral("no permission to create %1 there").arg(fileName());
    case QLockFile::UnknownError:
        break;
    }
    return QStringLiteral("%1 cannot be created there").arg(fileName());
}

QString InstanceLock::socketName() const
{
    // Local socket names are short; the directory goes in as a digest. The
    // user's runtime directory is private to the user; without one the
    // name carries the user id, in the temporary directory.
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(QDir(m_directory).canonicalPath()), QCryptographicHash::Sha256)
            .toHex()
            .left(24);
    const QString name = QStringLiteral("kestrix-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(name);
    return name;
}

bool InstanceLock::listenForRaise()
{
    if (m_server)
        return true;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a Kestrix that ended without closing it: the lock
    // says there is no other holder now.
    QLocalServer::removeServer(socketName());
    if (!m_server->listen(socketName())) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &InstanceLock::answer);
    return true;
}

void InstanceLock::answer()
{
    while (QLocalSocket *client = m_server->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] {
            if (!client->canReadLine())
                return;
            if (client->readLine() == RaiseRequest) {
                emit raiseRequested();
                client->write(RaiseAnswer);
                client->flush();
            }
            client->disconnectFromServer();
        });
    }
}

bool InstanceLock::askHolderToRaise() const
{
    QLocalSocket socket;
    socket.connectToServer(socketName());
    if (!socket.waitForConnected(AnswerTimeoutMs))
        return false;
    socket.write(RaiseRequest);
    if (!socket.waitForBytesWritten(AnswerTimeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(AnswerTimeoutMs))
            return false;
    }
    return socket.readLine() == RaiseAnswer;
}
