#pragma once

#include "core/FtpClient.h"

#include <memory>

// The FTP component the publishing run drives, choosing the transport at
// each connect by the host's scheme: sftp:// goes to the SFTP client,
// everything else to the FTP client. Notices of the one in use pass
// through; between connections the last one used answers the getters.
class SchemeFtpClient : public FtpClient
{
    Q_OBJECT
public:
    SchemeFtpClient(std::unique_ptr<FtpClient> ftp, std::unique_ptr<FtpClient> sftp, QObject *parent = nullptr);

    ConnectionState connectionState() const override { return m_current->connectionState(); }
    ProtocolState protocolState() const override { return m_current->protocolState(); }
    bool isBusy() const override { return m_current->isBusy(); }
    QString lastReply() const override { return m_current->lastReply(); }
    QString connectionStateText() const override { return m_current->connectionStateText(); }

    CallResult connectToHost(const QString &host) override;
    void setSecret(const QString &password) override;
    void setKeyFile(const QString &path) override;
    CallResult authenticate(const QString &user, const QString &password) override;
    CallResult putFile(const QString &localPath, const QString &remoteName) override;
    void quit() override;
    void cancel() override;

    FtpClient *sftp() const { return m_sftp.get(); }

private:
    void forward(FtpClient *client);

    std::unique_ptr<FtpClient> m_ftp;
    std::unique_ptr<FtpClient> m_sftp;
    FtpClient *m_current;
    QString m_secret;
    QString m_keyFile;
};
