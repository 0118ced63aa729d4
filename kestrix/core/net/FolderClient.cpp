#include "FolderClient.h"

#include <QFile>
#include <QMetaObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 ChunkSize = 64 * 1024;

QString reasonOf(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes a descriptor at the end of its scope.
struct Fd
{
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release()
    {
        const int f = fd;
        fd = -1;
        return f;
    }
};

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

FolderClient::FolderClient(QObject *parent)
    : FtpClient(parent)
{
}

FolderClient::~FolderClient() = default;

QString FolderClient::folderOf(const QString &host, QString *why)
{
    const QString text = host.trimmed();
    if (!text.startsWith(schemePrefix(), Qt::CaseInsensitive)) {
        *why = QStringLiteral("not a folder: ") + text;
        return {};
    }
    QString path = text.mid(schemePrefix().size());
    // "file://localhost/srv" names the same folder as "file:///srv".
    if (path.startsWith(QLatin1String("localhost/"), Qt::CaseInsensitive))
        path = path.mid(9);
    if (!path.startsWith(QLatin1Char('/'))) {
        *why = QStringLiteral("the folder must be an absolute path (file:///folder): ") + text;
        return {};
    }
    if (path.contains(QChar(0))) {
        *why = QStringLiteral("invalid folder name");
        return {};
    }
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

bool FolderClient::isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

void FolderClient::post(std::function<void()> step)
{
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, step = std::move(step)] {
            if (generation == m_generation)
                step();
        },
        Qt::QueuedConnection);
}

void FolderClient::setConnection(ConnectionState state)
{
    if (m_connection == state)
        return;
    m_connection = state;
    emit stateChanged(int(state));
}

void FolderClient::setProtocol(ProtocolState state)
{
    if (m_protocol == state)
        return;
    m_protocol = state;
    emit protocolStateChanged(int(state));
}

CallResult FolderClient::connectToHost(const QString &host)
{
    if (m_connection != ConnectionState::Disconnected)
        return CallResult::failure(ComponentError::WrongState, QStringLiteral("a folder is already open"));
    QString why;
    const QString folder = folderOf(host, &why);
    if (folder.isEmpty())
        return CallResult::failure(ComponentError::InvalidArgument, why);
    m_folder = folder;
    m_lastReply.clear();
    m_connection = ConnectionState::Connecting;
    post([this] {
        emit stateChanged(int(ConnectionState::Connecting));
        checkFolder();
    });
    return CallResult::success();
}

void FolderClient::checkFolder()
{
    const QByteArray path = QFile::encodeName(m_folder);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        failConnect(ComponentError::HostNotFound, m_folder + QStringLiteral(": ") + reasonOf(errno));
        return;
    }
    if (!S_ISDIR(st.st_mode)) {
        failConnect(ComponentError::HostNotFound, m_folder + QStringLiteral(": ") + reasonOf(ENOTDIR));
        return;
    }
    // access() answers for the real user and says EROFS even to root.
    if (::access(path.constData(), W_OK | X_OK) != 0) {
        failConnect(ComponentError::ConnectionRefused,
                    m_folder + QStringLiteral(" is not writable: ") + reasonOf(errno));
        return;
    }
    m_lastReply = m_folder + QStringLiteral(" is writable");
    setConnection(ConnectionState::Connected);
    if (m_connection == ConnectionState::Connected)
        setProtocol(ProtocolState::Authorization);
}

void FolderClient::failConnect(int number, const QString &description)
{
    m_lastReply = description;
    m_connection = ConnectionState::Disconnected;
    m_protocol = ProtocolState::Base;
    const quint64 generation = m_generation;
    emit error(number, description);
    if (generation == m_generation)
        emit stateChanged(int(ConnectionState::Disconnected));
}

void FolderClient::setSecret(const QString &password)
{
    // Nothing is sent anywhere, so nothing could echo it.
    Q_UNUSED(password)
}

CallResult FolderClient::authenticate(const QString &user, const QString &password)
{
    // A folder has no log-on: the login and password are not used.
    Q_UNUSED(user)
    Q_UNUSED(password)
    if (m_connection != ConnectionState::Connected || m_protocol != ProtocolState::Authorization)
        return CallResult::failure(ComponentError::WrongState, QStringLiteral("the folder is not open"));
    post([this] {
        m_lastReply = m_folder + QStringLiteral(" ready");
        setProtocol(ProtocolState::Transaction);
        if (m_protocol == ProtocolState::Transaction)
            emit logonComplete();
    });
    return CallResult::success();
}

CallResult FolderClient::putFile(const QString &localPath, const QString &remoteName)
{
    if (m_connection != ConnectionState::Connected || m_protocol != ProtocolState::Transaction || m_busy)
        return CallResult::failure(ComponentError::WrongState, QStringLiteral("the folder is not ready for a file"));
    if (!isPlainName(remoteName)) {
        return CallResult::failure(ComponentError::InvalidArgument,
                                   QStringLiteral("the remote name must be a file name inside the folder: ") + remoteName);
    }
    if (::access(QFile::encodeName(localPath).constData(), R_OK) != 0) {
        return CallResult::failure(ComponentError::LocalFile,
                                   QStringLiteral("cannot read ") + localPath + QStringLiteral(": ") + reasonOf(errno));
    }
    m_busy = true;
    post([this, localPath, remoteName] { copyPage(localPath, remoteName); });
    return CallResult::success();
}

void FolderClient::copyPage(const QString &localPath, const QString &remoteName)
{
    const quint64 generation = m_generation;
    emit transferProgress(TransferBegun, 0);
    if (generation != m_generation)
        return;

    Fd in;
    in.fd = ::open(QFile::encodeName(localPath).constData(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) {
        putFailed(ComponentError::LocalFile, QStringLiteral("cannot read ") + localPath + QStringLiteral(": ") + reasonOf(errno));
        return;
    }
    const QString target = m_folder + QLatin1Char('/') + remoteName;
    QByteArray temp = QFile::encodeName(m_folder + QStringLiteral("/.") + remoteName + QStringLiteral(".XXXXXX"));
    Fd out;
    out.fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out.fd < 0) {
        putFailed(ComponentError::ServerRefused, QStringLiteral("cannot write into ") + m_folder + QStringLiteral(": ") + reasonOf(errno));
        return;
    }
    // Any failure from here leaves the old page as it was.
    const auto fail = [&](const QString &what, int err) {
        ::unlink(temp.constData());
        putFailed(ComponentError::ServerRefused, what + QStringLiteral(": ") + reasonOf(err));
    };

    QByteArray chunk(ChunkSize, Qt::Uninitialized);
    qint64 moved = 0;
    for (;;) {
        const ssize_t n = ::read(in.fd, chunk.data(), size_t(chunk.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("cannot read ") + localPath, errno);
            return;
        }
        if (n == 0)
            break;
        if (!writeAll(out.fd, chunk.constData(), n)) {
            fail(QStringLiteral("cannot write ") + target, errno);
            return;
        }
        moved += n;
        emit transferProgress(TransferData, moved);
        if (generation != m_generation) {
            ::unlink(temp.constData());
            return;
        }
    }
    // A web server reads the page as another user.
    if (::fchmod(out.fd, 0644) != 0) {
        fail(QStringLiteral("cannot set the mode of ") + target, errno);
        return;
    }
    // On the disk before it takes the target's name, so a crash leaves the
    // old page or the new one, never an empty one.
    if (::fsync(out.fd) != 0) {
        fail(QStringLiteral("cannot write ") + target, errno);
        return;
    }
    if (::close(out.release()) != 0) {
        fail(QStringLiteral("cannot write ") + target, errno);
        return;
    }
    if (::rename(temp.constData(), QFile::encodeName(target).constData()) != 0) {
        fail(QStringLiteral("cannot replace ") + target, errno);
        return;
    }
    Fd dir;
    dir.fd = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd >= 0)
        ::fsync(dir.fd);
    m_busy = false;
    m_lastReply = remoteName + QStringLiteral(" written to ") + m_folder;
    emit transferProgress(TransferEnded, moved);
}

void FolderClient::putFailed(int number, const QString &description)
{
    m_busy = false;
    m_lastReply = description;
    emit error(number, description);
}

void FolderClient::quit()
{
    ++m_generation;
    m_busy = false;
    if (m_connection == ConnectionState::Disconnected && m_protocol == ProtocolState::Base)
        return;
    m_connection = ConnectionState::Disconnected;
    m_protocol = ProtocolState::Base;
    post([this] {
        emit protocolStateChanged(int(ProtocolState::Base));
        emit stateChanged(int(ConnectionState::Disconnected));
    });
}

void FolderClient::cancel()
{
    // The copy runs within one pass, so no temporary file is left between
    // passes; dropping what is posted is all a cancel has to do.
    ++m_generation;
    m_busy = false;
    m_connection = ConnectionState::Disconnected;
    m_protocol = ProtocolState::Base;
}
