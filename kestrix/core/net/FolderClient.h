#pragma once

#include "core/FtpClient.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The publishing component of a "file:///absolute/folder" link: no server,
// the page is copied into a local folder (a web server's document root, a
// synced folder). Connect checks the folder, the log-on is immediate, and a
// put writes a temporary file beside the target, syncs it and renames it
// over the target, so a reader never sees half a page. Notices come on a
// later event-loop pass, as the other components' do.
class FolderClient : public FtpClient
{
    Q_OBJECT
public:
    explicit FolderClient(QObject *parent = nullptr);
    ~FolderClient() override;

    static QString schemePrefix() { return QStringLiteral("file://"); }

    ConnectionState connectionState() const override { return m_connection; }
    ProtocolState protocolState() const override { return m_protocol; }
    bool isBusy() const override { return m_busy; }
    QString lastReply() const override { return m_lastReply; }
    QString connectionStateText() const override { return connectionStateName(m_connection); }
    QString kindName() const override { return QStringLiteral("folder"); }

    CallResult connectToHost(const QString &host) override;
    void setSecret(const QString &password) override;
    CallResult authenticate(const QString &user, const QString &password) override;
    CallResult putFile(const QString &localPath, const QString &remoteName) override;
    void quit() override;
    void cancel() override;

    // The folder a host field names ("file:///srv/www" is "/srv/www"); empty
    // with *why set when it names none.
    static QString folderOf(const QString &host, QString *why);
    // Whether a remote name stays inside the folder: one plain file name.
    static bool isPlainName(const QString &name);

private:
    // Runs on a later pass unless a cancel or quit came between.
    void post(std::function<void()> step);
    void setConnection(ConnectionState state);
    void setProtocol(ProtocolState state);
    void checkFolder();
    void copyPage(const QString &localPath, const QString &remoteName);
    void putFailed(int number, const QString &description);
    void failConnect(int number, const QString &description);

    ConnectionState m_connection = ConnectionState::Disconnected;
    ProtocolState m_protocol = ProtocolState::Base;
    bool m_busy = false;
    QString m_lastReply;
    QString m_folder;
    // Bumped by every cancel and quit, so steps posted before them are dropped.
    quint64 m_generation = 0;
};
