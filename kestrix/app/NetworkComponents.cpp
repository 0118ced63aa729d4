#include "NetworkComponents.h"

#include "core/net/CertificatePins.h"
#include "core/net/DavClient.h"
#include "core/net/DavTarget.h"
#include "core/net/QtFtpClient.h"
#include "core/net/QtPopClient.h"
#include "core/net/QtPublicAddressLookup.h"
#include "core/net/QtTcpClient.h"

namespace {

// The publishing component: the FTP client, or the WebDAV client for a
// dav:// or davs:// host. Which one serves is chosen by each connect, made
// only while both are idle; the notices of both reach the program as one
// component's.
class PublishTransport : public FtpClient
{
public:
    PublishTransport()
    {
        m_ftp.tlsPolicy().setPinFile(CertificatePins::FileName);
        m_dav.tlsPolicy().setPinFile(CertificatePins::FileName);
        for (FtpClient *client : {static_cast<FtpClient *>(&m_ftp), static_cast<FtpClient *>(&m_dav)}) {
            connect(client, &FtpClient::error, this, &FtpClient::error);
            connect(client, &FtpClient::stateChanged, this, &FtpClient::stateChanged);
            connect(client, &FtpClient::protocolStateChanged, this, &FtpClient::protocolStateChanged);
            connect(client, &FtpClient::logonComplete, this, &FtpClient::logonComplete);
            connect(client, &FtpClient::transferProgress, this, &FtpClient::transferProgress);
        }
    }

    ConnectionState connectionState() const override { return m_current->connectionState(); }
    ProtocolState protocolState() const override { return m_current->protocolState(); }
    bool isBusy() const override { return m_current->isBusy(); }
    QString lastReply() const override { return m_current->lastReply(); }
    QString connectionStateText() const override { return m_current->connectionStateText(); }
    CallResult connectToHost(const QString &host) override
    {
        if (m_ftp.isIdle() && m_dav.isIdle())
            m_current = DavTarget::isDavHost(host) ? static_cast<FtpClient *>(&m_dav) : &m_ftp;
        m_current->setSecret(m_secret);
        m_secret.clear();
        return m_current->connectToHost(host);
    }
    void setSecret(const QString &password) override { m_secret = password; }
    void setCaFile(const QString &path) override
    {
        m_ftp.setCaFile(path);
        m_dav.setCaFile(path);
    }
    CallResult authenticate(const QString &user, const QString &password) override
    {
        return m_current->authenticate(user, password);
    }
    CallResult putFile(const QString &localPath, const QString &remoteName) override
    {
        return m_current->putFile(localPath, remoteName);
    }
    void quit() override { m_current->quit(); }
    void cancel() override { m_current->cancel(); }

private:
    QtFtpClient m_ftp;
    DavClient m_dav;
    FtpClient *m_current = &m_ftp;
    QString m_secret;
};

} // namespace

Components makeNetworkComponents()
{
    Components c;
    c.ftp = std::make_unique<PublishTransport>();
    auto pop = std::make_unique<QtPopClient>();
    pop->tlsPolicy().setPinFile(CertificatePins::FileName);
    c.pop = std::move(pop);
    c.tcpSocket = std::make_unique<QtTcpClient>();
    c.ntp = std::make_unique<QtTcpClient>();
    c.publicAddress = std::make_unique<QtPublicAddressLookup>();
    return c;
}
