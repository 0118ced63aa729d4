#pragma once

#include "SftpControl.h"
#include "SshHostKey.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

struct ssh_session_struct;
struct sftp_session_struct;

// What a session connects to and where it looks for the user's trust.
struct SftpEndpoint
{
    QString host;
    quint16 port = 22;
    QString sshDirectory;   // the user's ~/.ssh
    QString knownHostsFile; // the user's ~/.ssh/known_hosts
    long timeoutSeconds = 20;
};

// One SSH connection with its SFTP channel, on libssh. Every call blocks
// (libssh's SFTP is synchronous), each step bounded by the time-out, so the
// object lives on a worker thread and reports by signals the client takes
// queued. It never touches anything but its own session. A cancel flag,
// shared with the client, ends an upload between two chunks; the client
// hangs up the socket of a step that takes longer than its time-out.
class SftpSession : public QObject
{
    Q_OBJECT
public:
    explicit SftpSession(std::shared_ptr<SftpControl> control, QObject *parent = nullptr);
    ~SftpSession() override;

    // Connects, exchanges keys and checks the host key; nothing of the
    // log-on is sent before the key is known to be trusted.
    void open(const SftpEndpoint &endpoint);
    // The password, or with none the agent and then the key files.
    void logOn(const QString &user, const QString &password, const QStringList &keyFiles);
    // The page goes to a temporary name beside remoteName, then is renamed
    // over it: a reader sees the old page or the new one, never half.
    void put(const QString &localPath, const QString &remoteName);

    // What open() learnt of the server's key (valid once keys are exchanged).
    SshHostKey hostKey() const { return m_hostKey; }

    // Chunk size of the upload: one SFTP write request each. Every server
    // takes 32 KiB; OpenSSH, which tells its limits (256 KiB a message),
    // gets larger ones, since libssh 0.10 waits for each write's answer.
    static constexpr qint64 SmallChunkBytes = 32 * 1024;
    static constexpr qint64 ChunkBytes = 252 * 1024;

signals:
    void opened(const QString &banner);
    void hostKeyUnknown(const SshHostKey &key);
    void loggedOn(const QString &text);
    void transferBegun();
    void transferred(qint64 bytes);
    void transferEnded(qint64 bytes);
    // lost: the connection is gone with it.
    void failed(int number, const QString &description, bool lost);

private:
    bool readHostKey();
    bool checkHostKey();
    int tryKeys(const QString &user, const QStringList &keyFiles);
    bool rename(const QByteArray &from, const QByteArray &to);
    bool posixRename(const QByteArray &from, const QByteArray &to, bool *answered);
    void sftpFailed(const QString &what, const QString &path);
    void sftpFailed(const QString &what, const QString &path, int status);
    void sessionFailed(const QString &what);
    bool cancelled() const { return m_control->cancelled(); }
    // A TCP connection within the time-out, and what the server says first.
    int connectSocket(QString *why, int *number);
    void free();

    std::shared_ptr<SftpControl> m_control;
    QByteArray m_firstLine; // what the server sent first, for a server that is not SSH
    ssh_session_struct *m_ssh = nullptr;
    sftp_session_struct *m_sftp = nullptr;
    int m_fd = -1;
    SftpEndpoint m_endpoint;
    SshHostKey m_hostKey;
};
