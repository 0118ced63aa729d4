/*
 * Does the blocking SSH and SFTP work of one connection, on the thread the client gave it. The
 * path is open, then logOn, then put for each file; logOn and put return silently if the handle
 * they need is gone. A step ends in one signal of success or in failed, whose last argument says
 * whether the connection is lost; after a cancel it ends without a report. The session makes its
 * own socket and registers it with the shared SftpControl, so that the other thread can break a
 * blocking call. free takes everything down and may be called repeatedly.
 */
#include "SftpSession.h"

#include "core/ComponentTypes.h"

#include <QFile>
#include <QFileInfo>

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// These serve posixRename alone, which builds its request and reads the reply by hand.
const char PosixRenameExtension[] = "posix-rename@openssh.com";
constexpr quint8 FxpExtended = 200;
constexpr quint8 FxpStatus = 101;

// A null pointer becomes an empty string, so callers can pass on whatever libssh returns.
QString text(const char *bytes)
{
    return QString::fromUtf8(bytes ? bytes : "");
}

QByteArray path(const QString &name)
{
    return name.toUtf8();
}

// Highest byte first, as SFTP wants its numbers: 300 goes out as 00 00 01 2C.
void putU32(QByteArray &out, quint32 value)
{
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

// A string is its byte count followed by its bytes, without a terminator: "ab" becomes 00 00 00 02
// 61 62.
void putString(QByteArray &out, const QByteArray &value)
{
    putU32(out, quint32(value.size()));
    out.append(value);
}

// Read as unsigned bytes, since a plain char of 0x80 or more could be sign-extended and spoil the
// higher bits. The caller must have at least four bytes from this position.
quint32 u32At(const QByteArray &bytes, int at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

// The temporary name beside the target: same folder, so the rename stays
// on the server's file system.
QString temporaryName(const QString &remoteName)
{
    // "web/index.html" gives "web/.index.html.kestrix-part". Without a slash the index is -1, so
    // the folder part is empty and the whole name follows the dot.
    const int slash = remoteName.lastIndexOf(QLatin1Char('/'));
    return remoteName.left(slash + 1) + QLatin1Char('.') + remoteName.mid(slash + 1) + QStringLiteral(".kestrix-part");
}

// "web/index.html" gives "web", "/index.html" gives "/" and "index.html" gives ".", the folder the
// server starts in.
QString folderOf(const QString &remoteName)
{
    const int slash = remoteName.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : remoteName.left(slash);
}

} // namespace

SftpSession::SftpSession(std::shared_ptr<SftpControl> control, QObject *parent)
    : QObject(parent)
    , m_control(std::move(control))
{
}

SftpSession::~SftpSession()
{
    free();
}

// The SFTP part goes first because it uses a channel of the SSH session. Pointers and descriptor
// are reset as they go, so the destructor can follow a failure that has already freed them.
void SftpSession::free()
{
    if (m_sftp) {
        sftp_free(m_sftp);
        m_sftp = nullptr;
    }
    if (m_ssh) {
        // Withdrawn before the descriptor is closed: the number could be reused at once, and a
        // late hangUp would then shut down an unrelated socket.
        m_control->setSocket(-1);
        ssh_disconnect(m_ssh);
        ssh_free(m_ssh);
        m_ssh = nullptr;
    }
    // A descriptor handed to libssh stays ours to close.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// Returns a connected, blocking descriptor whose server has already sent something, or -1 with the
// reason in why and number. After a cancel the result can be -1 with no reason, so the caller
// checks for that first.
int SftpSession::connectSocket(QString *why, int *number)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const QByteArray host = m_endpoint.host.toUtf8();
    const QByteArray port = QByteArray::number(m_endpoint.port);
    if (const int rc = getaddrinfo(host.constData(), port.constData(), &hints, &found)) {
        *why = text(gai_strerror(rc));
        *number = ComponentError::HostNotFound;
        return -1;
    }
    const int timeoutMs = int(m_endpoint.timeoutSeconds * 1000);
    int fd = -1;
    *number = ComponentError::Network;
    // Tries the addresses in the resolver's order until one connects. Each gets the whole
    // time-out, and a later failure replaces the reason of an earlier one.
    for (addrinfo *a = found; a && fd < 0 && !cancelled(); a = a->ai_next) {
        // Non-blocking, so that the connect returns at once and the poll below can limit the wait.
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p {fd, POLLOUT, 0};
            rc = ::poll(&p, 1, timeoutMs);
            if (rc == 0) {
                errno = ETIMEDOUT;
                rc = -1;
            } else if (rc > 0) {
                // Writable only means that the attempt is over; SO_ERROR tells how. A refused
                // connect also makes poll return 1, and is seen here as ECONNREFUSED.
                int error = 0;
                socklen_t length = sizeof error;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
                errno = error;
                rc = error ? -1 : 0;
            }
        }
        // All paths leave the cause in errno, which is used up before the close, as that may
        // change it.
        if (rc != 0) {
            *why = text(std::strerror(errno));
            *number = errno == ECONNREFUSED ? ComponentError::ConnectionRefused
                : errno == ETIMEDOUT        ? ComponentError::Timeout
                                            : ComponentError::Network;
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0)
        return -1;
    // The server speaks first. An FTP or mail server on the port is told
    // apart by its greeting; a server that says nothing is a time-out.
    pollfd p {fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) {
        *why = QStringLiteral("no greeting");
        *number = ComponentError::Timeout;
        ::close(fd);
        return -1;
    }
    char first[256];
    // Peeking leaves the bytes in the socket, so libssh still reads the greeting from its start.
    // If the server has closed already, n is 0 and the line stays empty.
    const ssize_t n = ::recv(fd, first, sizeof first, MSG_PEEK);
    m_firstLine = QByteArray(first, n > 0 ? int(n) : 0);
    // Keeps the first line without its ending: "SSH-2.0-x\r\n" becomes "SSH-2.0-x". With no
    // newline in the first 256 bytes, all that was read is kept.
    m_firstLine.truncate(m_firstLine.indexOf('\n') < 0 ? m_firstLine.size() : m_firstLine.indexOf('\n'));
    if (m_firstLine.endsWith('\r'))
        m_firstLine.chop(1);
    // libssh waits for the descriptor to be readable and writable itself.
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Every failure in here is reported as lost, since a connection without an accepted host key is of
// no further use.
void SftpSession::open(const SftpEndpoint &endpoint)
{
    m_endpoint = endpoint;
    m_ssh = ssh_new();
    if (!m_ssh) {
        emit failed(ComponentError::Network, QStringLiteral("SFTP: cannot start an SSH session"), true);
        return;
    }
    const QByteArray host = endpoint.host.toUtf8();
    // libssh reads these options through an untyped pointer, as unsigned int for the port and long
    // for the time-out, so both are copied into variables of just those types.
    const unsigned int port = endpoint.port;
    const long timeout = endpoint.timeoutSeconds;
    // The user's ssh_config is OpenSSH's business: a ProxyCommand or a
    // host alias there would send the page somewhere the link does not say.
    const bool processConfig = false;
    const QByteArray sshDir = endpoint.sshDirectory.toUtf8();
    const QByteArray knownHosts = endpoint.knownHostsFile.toUtf8();
    ssh_options_set(m_ssh, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
    ssh_options_set(m_ssh, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(m_ssh, SSH_OPTIONS_PORT, &port);
    ssh_options_set(m_ssh, SSH_OPTIONS_TIMEOUT, &timeout);
    ssh_options_set(m_ssh, SSH_OPTIONS_SSH_DIR, sshDir.constData());
    ssh_options_set(m_ssh, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());

    QString why;
    int number = 0;
    const int fd = connectSocket(&why, &number);
    if (fd < 0) {
        free();
        if (cancelled())
            return;
        emit failed(number,
                    number == ComponentError::Timeout
                        ? QStringLiteral("SFTP: %1 did not answer in time").arg(endpoint.host)
                        : QStringLiteral("SFTP: cannot connect to %1: %2").arg(endpoint.host, why),
                    true);
        return;
    }
    // From here on free closes the descriptor; connectSocket closes it itself on its own failures.
    m_fd = fd;
    ssh_options_set(m_ssh, SSH_OPTIONS_FD, &fd);
    // Registered before ssh_connect, so that a cancel or the watchdog can already break a key
    // exchange that hangs.
    m_control->setSocket(fd);
    if (ssh_connect(m_ssh) != SSH_OK) {
        // The message belongs to the SSH session and must be copied before free destroys it.
        why = text(ssh_get_error(m_ssh));
        free();
        if (cancelled())
            return;
        // Asked first, because a server of another kind may make libssh fail in different ways,
        // even by a time-out, and its greeting explains more than the error does.
        if (!m_firstLine.startsWith("SSH-")) {
            emit failed(ComponentError::ProtocolViolation,
                        QStringLiteral("SFTP: %1 is not an SSH server (it said: %2)")
                            .arg(endpoint.host, QString::fromLatin1(m_firstLine.left(80))),
                        true);
        } else if (m_control->timedOut() || why.contains(QStringLiteral("imeout"))) {
            emit failed(ComponentError::Timeout, QStringLiteral("SFTP: %1 did not answer in time").arg(endpoint.host), true);
        } else {
            emit failed(ComponentError::Network, QStringLiteral("SFTP: cannot connect to %1: %2").arg(endpoint.host, why),
                        true);
        }
        return;
    }
    if (cancelled())
        return;
    // Both checks send their own report before returning false, so only the cleaning up is left.
    // No user name or password goes out before they pass.
    if (!readHostKey() || !checkHostKey()) {
        free();
        return;
    }
    emit opened(text(ssh_get_serverbanner(m_ssh)));
}

// Collects the key before it is judged, so that checkHostKey can hand it over whole if it is
// unknown. A fingerprint or base64 text that cannot be made is left empty.
bool SftpSession::readHostKey()
{
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(m_ssh, &key) != SSH_OK) {
        emit failed(ComponentError::ProtocolViolation, QStringLiteral("SFTP: the server sent no host key"), true);
        return false;
    }
    unsigned char *hash = nullptr;
    size_t length = 0;
    char *base64 = nullptr;
    SshHostKey hostKey;
    hostKey.host = m_endpoint.host;
    hostKey.port = m_endpoint.port;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == 0) {
        char *fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
        hostKey.fingerprint = text(fingerprint);
        ssh_string_free_char(fingerprint);
        ssh_clean_pubkey_hash(&hash);
    }
    if (ssh_pki_export_pubkey_base64(key, &base64) == SSH_OK) {
        hostKey.base64 = text(base64);
        ssh_string_free_char(base64);
    }
    // An ECDSA name includes the curve, as in ecdsa-sha2-nistp256, so it is asked of the key
    // itself; for other keys the type is enough.
    const enum ssh_keytypes_e type = ssh_key_type(key);
    hostKey.type = text(type == SSH_KEYTYPE_ECDSA_P256 || type == SSH_KEYTYPE_ECDSA_P384 || type == SSH_KEYTYPE_ECDSA_P521
                            ? ssh_pki_key_ecdsa_name(key)
                            : ssh_key_type_to_char(type));
    ssh_key_free(key);
    m_hostKey = hostKey;
    return true;
}

bool SftpSession::checkHostKey()
{
    // Compares the server's key with the known hosts file set in open. Only SSH_KNOWN_HOSTS_OK
    // lets the connection go on.
    switch (ssh_session_is_known_server(m_ssh)) {
    case SSH_KNOWN_HOSTS_OK:
        return true;
    case SSH_KNOWN_HOSTS_CHANGED:
    // The host is known, but by a key of another type. It is refused like a changed key and not
    // offered as a new one.
    case SSH_KNOWN_HOSTS_OTHER:
        // Never taken silently: someone may stand between us and the server.
        emit failed(ComponentError::ServerRefused,
                    QStringLiteral("SFTP: the host key of %1 has changed").arg(m_endpoint.host), true);
        return false;
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN:
        // Must come before failed: on a lost connection the client disconnects from this session,
        // and a key sent later would not reach it.
        emit hostKeyUnknown(m_hostKey);
        emit failed(ComponentError::ServerRefused,
                    QStringLiteral("SFTP: the host key of %1 is not known: %2")
                        .arg(m_hostKey.knownHostsName(), m_hostKey.fingerprint),
                    true);
        return false;
    case SSH_KNOWN_HOSTS_ERROR:
        break;
    }
    emit failed(ComponentError::LocalFile,
                QStringLiteral("SFTP: cannot read %1: %2").arg(m_endpoint.knownHostsFile, text(ssh_get_error(m_ssh))),
                true);
    return false;
}

// A given password is the only method tried; the keys are for an empty one. A refusal leaves the
// connection open for another try, while SSH_AUTH_ERROR means the session itself has failed.
void SftpSession::logOn(const QString &user, const QString &password, const QStringList &keyFiles)
{
    if (!m_ssh)
        return;
    const QByteArray name = user.toUtf8();
    int rc = SSH_AUTH_DENIED;
    QString refused;
    if (!password.isEmpty()) {
        rc = ssh_userauth_password(m_ssh, name.constData(), password.toUtf8().constData());
        refused = QStringLiteral("SFTP: wrong user name or password for %1").arg(user);
    } else {
        rc = tryKeys(user, keyFiles);
        refused = QStringLiteral("SFTP: the server refused the keys of %1").arg(user);
    }
    if (cancelled())
        return;
    if (rc == SSH_AUTH_ERROR) {
        sessionFailed(QStringLiteral("the log-on"));
        return;
    }
    if (rc != SSH_AUTH_SUCCESS) {
        emit failed(ComponentError::ServerRefused, refused, false);
        return;
    }
    m_sftp = sftp_new(m_ssh);
    if (!m_sftp || sftp_init(m_sftp) != SSH_OK) {
        if (m_sftp) {
            // Reset so that put, which goes by m_sftp, does nothing after a log-on that got no
            // SFTP.
            sftp_free(m_sftp);
            m_sftp = nullptr;
        }
        if (ssh_is_connected(m_ssh))
            emit failed(ComponentError::ServerRefused, QStringLiteral("SFTP: the server offers no SFTP"), false);
        else
            sessionFailed(QStringLiteral("the log-on"));
        return;
    }
    emit loggedOn(QStringLiteral("SFTP: logged on as %1").arg(user));
}

// Tries the agent first if there is one, then the files in the order given. The result is that of
// the last key offered, or SSH_AUTH_DENIED if there was none to offer.
int SftpSession::tryKeys(const QString &user, const QStringList &keyFiles)
{
    const QByteArray name = user.toUtf8();
    int rc = SSH_AUTH_DENIED;
    if (!qEnvironmentVariableIsEmpty("SSH_AUTH_SOCK")) {
        rc = ssh_userauth_agent(m_ssh, name.constData());
        // An error ends the search as success does, since further keys cannot help a broken
        // session.
        if (rc == SSH_AUTH_SUCCESS || rc == SSH_AUTH_ERROR)
            return rc;
    }
    for (const QString &file : keyFiles) {
        if (cancelled())
            return SSH_AUTH_DENIED;
        if (!QFileInfo::exists(file))
            continue;
        ssh_key key = nullptr;
        // No passphrase and no callback are given, so a key protected by a passphrase fails to
        // load and is passed over without asking.
        if (ssh_pki_import_privkey_file(file.toUtf8().constData(), nullptr, nullptr, nullptr, &key) != SSH_OK)
            continue;
        rc = ssh_userauth_publickey(m_ssh, name.constData(), key);
        ssh_key_free(key);
        if (rc == SSH_AUTH_SUCCESS || rc == SSH_AUTH_ERROR)
            return rc;
    }
    return rc;
}

// Uploads under a temporary name and renames only after the write, close and mode change have
// succeeded, so a failure before the rename leaves the old page as it was.
void SftpSession::put(const QString &localPath, const QString &remoteName)
{
    if (!m_sftp)
        return;
    QFile local(localPath);
    if (!local.open(QIODevice::ReadOnly)) {
        emit failed(ComponentError::LocalFile, QStringLiteral("SFTP: cannot read %1: %2").arg(localPath, local.errorString()),
                    false);
        return;
    }
    const QString temporary = temporaryName(remoteName);
    const QByteArray temporaryPath = path(temporary);
    // O_TRUNC lets an upload start afresh over a temporary file that an interrupted one left
    // behind, as the name is the same each time.
    sftp_file file = sftp_open(m_sftp, temporaryPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!file) {
        sftpFailed(QStringLiteral("write"), temporary);
        return;
    }
    emit transferBegun();
    // The extension is taken as a sign that the server accepts larger writes; its actual limits
    // are not asked for.
    const bool large = sftp_extension_supported(m_sftp, "limits@openssh.com", "1");
    QByteArray chunk(int(large ? ChunkBytes : SmallChunkBytes), Qt::Uninitialized);
    qint64 sent = 0;
    bool written = true;
    while (!cancelled()) {
        const qint64 n = local.read(chunk.data(), chunk.size());
        if (n <= 0)
            break;
        // Anything but the full count is a failure, as a short write would leave a hole in the
        // count of bytes sent.
        if (sftp_write(file, chunk.constData(), size_t(n)) != ssize_t(n)) {
            written = false;
            break;
        }
        sent += n;
        // The running total, not the size of the chunk: a file of two and a half chunks gives
        // three reports, the last with the file's size. An empty file gives none and ends with 0.
        emit transferred(sent);
    }
    if (cancelled())
        return; // the session goes with the client's cancel; the old page stays
    if (!written) {
        // The handle goes before the session can: the report of a lost
        // connection frees the session.
        const int status = sftp_get_error(m_sftp);
        sftp_close(file);
        sftpFailed(QStringLiteral("write"), temporary, status);
        if (m_ssh && ssh_is_connected(m_ssh))
            sftp_unlink(m_sftp, temporaryPath.constData());
        return;
    }
    // The server may report a failed write only now, so the file counts as written only once the
    // close has succeeded.
    if (sftp_close(file) != SSH_NO_ERROR) {
        sftpFailed(QStringLiteral("write"), temporary);
        // The report comes before the unlink, which would overwrite the error it describes. It may
        // also have freed the session, hence the new look at m_ssh.
        if (m_ssh && ssh_is_connected(m_ssh))
            sftp_unlink(m_sftp, temporaryPath.constData());
        return;
    }
    // The server's umask applies to the open's mode: the page is readable
    // by the web server whatever it is.
    if (sftp_chmod(m_sftp, temporaryPath.constData(), 0644) != SSH_NO_ERROR) {
        sftpFailed(QStringLiteral("set the mode of"), temporary);
        if (m_ssh && ssh_is_connected(m_ssh))
            sftp_unlink(m_sftp, temporaryPath.constData());
        return;
    }
    if (!rename(temporaryPath, path(remoteName))) {
        sftpFailed(QStringLiteral("rename"), remoteName);
        if (m_ssh && ssh_is_connected(m_ssh))
            sftp_unlink(m_sftp, temporaryPath.constData());
        return;
    }
    emit transferEnded(sent);
}

// Tries the atomic rename first, then the plain one, then removal and a second plain one. Errors
// are left in m_sftp for sftpFailed to read.
bool SftpSession::rename(const QByteArray &from, const QByteArray &to)
{
    if (sftp_extension_supported(m_sftp, PosixRenameExtension, "1")) {
        bool answered = false;
        if (posixRename(from, to, &answered))
            return true;
        // A server that lists the extension and still refuses it gets the
        // plain rename below. No answer: the connection is gone.
        if (!answered)
            return false;
    }
    // SFTP version 3's rename does not replace an existing file: only when
    // it fails is the old page removed, just before the new one takes its
    // name.
    if (sftp_rename(m_sftp, from.constData(), to.constData()) == SSH_NO_ERROR)
        return true;
    // If the old page cannot be removed it stays in place, and the upload fails.
    if (sftp_unlink(m_sftp, to.constData()) != SSH_NO_ERROR)
        return false;
    return sftp_rename(m_sftp, from.constData(), to.constData()) == SSH_NO_ERROR;
}

// OpenSSH's atomic rename (PROTOCOL, "posix-rename@openssh.com"); libssh
// 0.10 has no call for it, so the request goes out on the SFTP channel as
// its own packet. Nothing else is outstanding then: every call before it
// has had its answer.
bool SftpSession::posixRename(const QByteArray &from, const QByteArray &to, bool *answered)
{
    // Taken from libssh's own counter, so that its later requests do not use the same number
    // again.
    const quint32 id = ++m_sftp->id_counter;
    QByteArray payload;
    // The payload is type, id, extension name and the two paths. For "a" and "b" that is 1 + 4 +
    // 28 + 5 + 5 = 43 bytes, sent behind a length field of 4.
    payload.append(char(FxpExtended));
    putU32(payload, id);
    putString(payload, PosixRenameExtension);
    putString(payload, from);
    putString(payload, to);
    QByteArray packet;
    putU32(packet, quint32(payload.size()));
    packet.append(payload);
    if (ssh_channel_write(m_sftp->channel, packet.constData(), uint32_t(packet.size())) != packet.size())
        return false;

    const int timeoutMs = int(m_endpoint.timeoutSeconds * 1000);
    // The channel may deliver a packet in pieces, so this reads on until the count is complete. A
    // time-out, the end of the channel or an error all give false; the time-out applies to each
    // read.
    auto readExactly = [&](QByteArray &into, int count) {
        into.resize(count);
        int have = 0;
        while (have < count) {
            const int n = ssh_channel_read_timeout(m_sftp->channel, into.data() + have, uint32_t(count - have), 0,
                                                   timeoutMs);
            if (n <= 0)
                return false;
            have += n;
        }
        return true;
    };
    QByteArray header;
    if (!readExactly(header, 4))
        return false;
    const quint32 length = u32At(header, 0);
    QByteArray reply;
    // Type, id and status need 1 + 4 + 4 = 9 bytes. The upper bound keeps a senseless length from
    // being allocated. The whole packet is read, including any message after the status, so that
    // libssh's next read starts at a new packet.
    if (length < 9 || length > 64 * 1024 || !readExactly(reply, int(length)))
        return false;
    *answered = true;
    if (quint8(reply.at(0)) != FxpStatus || u32At(reply, 1) != id)
        return false;
    const quint32 status = u32At(reply, 5);
    // Stored where sftp_get_error looks, so a refusal sent by hand reads like one from a libssh
    // call.
    m_sftp->errnum = int(status);
    return status == SSH_FX_OK;
}

// For use straight after the failed call, as it reads the status of the latest request. Without an
// SFTP session the status is a lost connection.
void SftpSession::sftpFailed(const QString &what, const QString &remotePath)
{
    sftpFailed(what, remotePath, m_sftp ? sftp_get_error(m_sftp) : SSH_FX_CONNECTION_LOST);
}

void SftpSession::sftpFailed(const QString &what, const QString &remotePath, int status)
{
    // A dead connection outweighs any status, which may be left from an earlier answer.
    if (!m_ssh || !ssh_is_connected(m_ssh)) {
        sessionFailed(QStringLiteral("the upload"));
        return;
    }
    switch (status) {
    case SSH_FX_PERMISSION_DENIED:
        emit failed(ComponentError::ServerRefused,
                    QStringLiteral("SFTP: permission denied on the server: cannot %1 %2").arg(what, remotePath), false);
        return;
    case SSH_FX_NO_SUCH_FILE:
    case SSH_FX_NO_SUCH_PATH:
        emit failed(ComponentError::ServerRefused,
                    QStringLiteral("SFTP: no such folder on the server: cannot %1 %2").arg(what, remotePath), false);
        return;
    case SSH_FX_NO_CONNECTION:
    case SSH_FX_CONNECTION_LOST:
        sessionFailed(QStringLiteral("the upload"));
        return;
    default:
        break;
    }
    // OpenSSH answers a full disk with a bare "Failure": the folder's free
    // space tells it apart.
    if (sftp_extension_supported(m_sftp, "statvfs@openssh.com", "2")) {
        if (sftp_statvfs_t space = sftp_statvfs(m_sftp, path(folderOf(remotePath)).constData())) {
            // No blocks left for ordinary users counts as full. If the query itself fails, the
            // general message below is used.
            const bool full = space->f_bavail == 0;
            sftp_statvfs_free(space);
            if (full) {
                emit failed(ComponentError::ServerRefused,
                            QStringLiteral("SFTP: the server's disk is full: cannot %1 %2").arg(what, remotePath), false);
                return;
            }
        }
    }
    // Looked at again because the query about free space may itself have met the end of the
    // connection.
    if (!ssh_is_connected(m_ssh)) {
        sessionFailed(QStringLiteral("the upload"));
        return;
    }
    emit failed(ComponentError::ServerRefused,
                QStringLiteral("SFTP: the server could not %1 %2 (status %3: %4)")
                    .arg(what, remotePath)
                    .arg(status)
                    .arg(text(ssh_get_error(m_ssh))),
                false);
}

// Reports the connection as lost and frees the session, so m_ssh and m_sftp are null afterwards
// and callers must check before using them.
void SftpSession::sessionFailed(const QString &what)
{
    const QString why = text(m_ssh ? ssh_get_error(m_ssh) : nullptr);
    // The watchdog's hang-up looks like an ordinary disconnect to libssh, so the control's flag is
    // asked as well as the message.
    const bool timedOut = m_control->timedOut() || why.contains(QStringLiteral("imeout"));
    emit failed(timedOut ? ComponentError::Timeout : ComponentError::ConnectionLost,
                timedOut ? QStringLiteral("SFTP: the server stopped answering during %1").arg(what)
                         : QStringLiteral("SFTP: the connection was lost during %1 (%2)").arg(what, why),
                true);
    free();
}
