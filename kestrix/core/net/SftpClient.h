#pragma once

// The FTP component's contract over SFTP (sftp://host[:port], port 22 by
// default), on libssh. libssh blocks, so each connection is an SftpSession
// on a thread of its own; this object stays on the UI thread, keeps the
// states the program reads and turns the session's reports into notices.
// The program's thread never waits for the session: cancel, quit and the
// destructor leave it to end on its own thread.

#include "core/FtpClient.h"
#include "core/HostSchemes.h"
#include "SftpControl.h"
#include "SshHostKey.h"

#include <QStringList>
#include <QTimer>

#include <memory>

class QThread;
class SftpSession;

class SftpClient : public FtpClient
{
    Q_OBJECT
public:
    static constexpr quint16 DefaultPort = 22;
    // Each blocking step of libssh (connect, key exchange, one write)
    // gives up after this long.
    static constexpr int DefaultStepTimeoutSeconds = 20;

    explicit SftpClient(QObject *parent = nullptr);
    ~SftpClient() override;

    static QList<HostScheme> schemes();
    static bool handles(const QString &host);

    ConnectionState connectionState() const override { return m_connectionState; }
    ProtocolState protocolState() const override { return m_protocolState; }
    bool isBusy() const override { return m_busy; }
    QString lastReply() const override { return m_lastReply; }
    QString connectionStateText() const override;

    CallResult connectToHost(const QString &host) override;
    void setSecret(const QString &password) override;
    CallResult authenticate(const QString &user, const QString &password) override;
    CallResult putFile(const QString &localPath, const QString &remoteName) override;
    void quit() override;
    void cancel() override;

    // A key file of the link, tried before the user's own keys when the
    // password is empty. Set before connectToHost; the connection keeps it.
    void setKeyFile(const QString &path) override { m_nextKeyFile = path; }
    void setStepTimeoutSeconds(int seconds) { m_stepTimeoutSeconds = seconds; }

    // The host key of the last connection refused as unknown.
    SshHostKey lastUnknownHostKey() const { return m_unknownKey; }

    // The user's keys tried after the link's own: OpenSSH's default names.
    static QStringList defaultKeyFiles();

signals:
    // A connection was refused on a host key the user has not accepted.
    void hostKeyUnknown(const SshHostKey &key);

private:
    void onOpened(const QString &banner);
    void onLoggedOn(const QString &text);
    void onTransferBegun();
    void onTransferred(qint64 bytes);
    void onTransferEnded(qint64 bytes);
    void onFailed(int number, const QString &description, bool lost);

    void setConnectionState(ConnectionState state);
    void setProtocolState(ProtocolState state);
    void releaseSession();
    void watch();
    void onWatchdog();
    template<typename Notice>
    void post(Notice notice);

    QThread *m_thread = nullptr;
    SftpSession *m_session = nullptr;
    std::shared_ptr<SftpControl> m_control;
    // Restarted by each step and each chunk: a step silent for longer than
    // the time-out has its socket hung up (libssh has no time-out for a
    // channel write).
    QTimer m_watchdog;

    ConnectionState m_connectionState = ConnectionState::Disconnected;
    ProtocolState m_protocolState = ProtocolState::Base;
    bool m_busy = false;
    QString m_lastReply;
    QString m_password;
    QString m_nextKeyFile;
    QString m_keyFile;
    int m_stepTimeoutSeconds = DefaultStepTimeoutSeconds;
    qint64 m_bytes = 0;
    SshHostKey m_unknownKey;
};
