#include "NetworkComponents.h"

#include "core/TransportSwitch.h"
#include "core/net/FolderClient.h"
#include "core/net/QtDnsNameClient.h"
#include "core/net/CertificatePins.h"
#include "core/net/DavClient.h"
#include "core/net/QtFtpClient.h"
#include "core/net/QtImapIdleConnection.h"
#include "core/net/QtPopClient.h"
#include "core/net/MailClientByScheme.h"
#include "core/net/QtPublicAddressLookup.h"
#include "core/net/QtTcpClient.h"
#include "core/net/RouteWatcher.h"
#include "core/net/SftpClient.h"

Components makeNetworkComponents()
{
    Components c;
    // The publishing transport by the link's scheme; a new kind is one line.
    QStringList ftpPrefixes{QString()}; // a bare host is FTP
    for (const HostScheme &scheme : QtFtpClient::schemes())
        ftpPrefixes << scheme.prefix;
    auto transports = std::make_unique<TransportSwitch>();
    // The TLS kinds trust what the user pinned beside the settings.
    transports->addKind(ftpPrefixes, [] {
        auto ftp = std::make_unique<QtFtpClient>();
        ftp->tlsPolicy().setPinFile(CertificatePins::FileName);
        return ftp;
    });
    transports->addKind({FolderClient::schemePrefix()}, [] { return std::make_unique<FolderClient>(); });
    QStringList sftpPrefixes;
    for (const HostScheme &scheme : SftpClient::schemes())
        sftpPrefixes << scheme.prefix;
    transports->addKind(sftpPrefixes, [] { return std::make_unique<SftpClient>(); });
    transports->addKind({QStringLiteral("davs://"), QStringLiteral("dav://")}, [] {
        auto dav = std::make_unique<DavClient>();
        dav->tlsPolicy().setPinFile(CertificatePins::FileName);
        return dav;
    });
    c.ftp = std::move(transports);
    auto mail = std::make_unique<MailClientByScheme>();
    mail->pop().tlsPolicy().setPinFile(CertificatePins::FileName);
    c.pop = std::move(mail);
    c.tcpSocket = std::make_unique<QtTcpClient>();
    c.ntp = std::make_unique<QtTcpClient>();
    c.publicAddress = std::make_unique<QtPublicAddressLookup>();
    c.addressWatcher = std::make_unique<RouteWatcher>();
    c.dns = std::make_unique<QtDnsNameClient>();
    c.mailIdle = [] { return std::make_unique<QtImapIdleConnection>(); };
    return c;
}
