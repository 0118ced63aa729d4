#include "NetworkComponents.h"

#include "core/net/QtFtpClient.h"
#include "core/net/QtPopClient.h"
#include "core/net/QtPublicAddressLookup.h"
#include "core/net/QtTcpClient.h"
#include "core/net/SchemeFtpClient.h"
#include "core/net/SftpClient.h"

Components makeNetworkComponents()
{
    Components c;
    c.ftp = std::make_unique<SchemeFtpClient>(std::make_unique<QtFtpClient>(), std::make_unique<SftpClient>());
    c.pop = std::make_unique<QtPopClient>();
    c.tcpSocket = std::make_unique<QtTcpClient>();
    c.ntp = std::make_unique<QtTcpClient>();
    c.publicAddress = std::make_unique<QtPublicAddressLookup>();
    return c;
}
