#include "NetworkComponents.h"

#include "core/TransportSwitch.h"
#include "core/net/FolderClient.h"
#include "core/net/QtDnsNameClient.h"
#include "core/net/QtFtpClient.h"
#include "core/net/QtPopClient.h"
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
    transports->addKind(ftpPrefixes, [] { return std::make_unique<QtFtpClient>(); });
    transports->addKind({FolderClient::schemePrefix()}, [] { return std::make_unique<FolderClient>(); });
    QStringList sftpPrefixes;
    for (const HostScheme &scheme : SftpClient::schemes())
        sftpPrefixes << scheme.prefix;
    transports->addKind(sftpPrefixes, [] { return std::make_unique<SftpClient>(); });
    c.ftp = std::move(transports);
    c.pop = std::make_unique<QtPopClient>();
    c.tcpSocket = std::make_unique<QtTcpClient>();
    c.ntp = std::make_unique<QtTcpClient>();
    c.publicAddress = std::make_unique<QtPublicAddressLookup>();
    c.addressWatcher = std::make_unique<RouteWatcher>();
    c.dns = std::make_unique<QtDnsNameClient>();
    return c;
}
