/*
 * Puts two transports behind one FtpClient and passes each call to the one m_current points at.
 * After construction only connectToHost changes m_current, and only while that client reports
 * itself idle. A secret and a key file set beforehand wait here, because the transport that needs
 * them is known only once the host is.
 */
#include "SchemeFtpClient.h"

#include "SftpClient.h"

SchemeFtpClient::SchemeFtpClient(std::unique_ptr<FtpClient> ftp, std::unique_ptr<FtpClient> sftp, QObject *parent)
    : FtpClient(parent)
    , m_ftp(std::move(ftp))
    , m_sftp(std::move(sftp))
    , m_current(m_ftp.get())
{
    forward(m_ftp.get());
    forward(m_sftp.get());
}

void SchemeFtpClient::forward(FtpClient *client)
{
    // Only the client in use has a connection, so only it has notices.
    connect(client, &FtpClient::error, this, &FtpClient::error);
    connect(client, &FtpClient::stateChanged, this, &FtpClient::stateChanged);
    connect(client, &FtpClient::protocolStateChanged, this, &FtpClient::protocolStateChanged);
    connect(client, &FtpClient::logonComplete, this, &FtpClient::logonComplete);
    connect(client, &FtpClient::transferProgress, this, &FtpClient::transferProgress);
}

CallResult SchemeFtpClient::connectToHost(const QString &host)
{
    if (!m_current->isIdle())
        return CallResult::failure(ComponentError::WrongState, QStringLiteral("A connection is already open"));
    m_current = SftpClient::handles(host) ? m_sftp.get() : m_ftp.get();
    // The exchange leaves both fields empty, so a secret serves one connect attempt, even one the
    // transport then refuses. An attempt turned away by the idle check above keeps them.
    m_current->setSecret(std::exchange(m_secret, QString()));
    m_current->setKeyFile(std::exchange(m_keyFile, QString()));
    return m_current->connectToHost(host);
}

void SchemeFtpClient::setSecret(const QString &password)
{
    m_secret = password;
}

void SchemeFtpClient::setKeyFile(const QString &path)
{
    m_keyFile = path;
}

CallResult SchemeFtpClient::authenticate(const QString &user, const QString &password)
{
    return m_current->authenticate(user, password);
}

CallResult SchemeFtpClient::putFile(const QString &localPath, const QString &remoteName)
{
    return m_current->putFile(localPath, remoteName);
}

void SchemeFtpClient::quit()
{
    m_current->quit();
}

void SchemeFtpClient::cancel()
{
    m_current->cancel();
}
