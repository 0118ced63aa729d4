#include "NetworkComponents.h"

#include "core/net/QtDnsNameClient.h"
#include "core/net/QtFtpClient.h"
#include "core/net/QtPopClient.h"
#include "core/net/QtPublicAddressLookup.h"
#include "core/net/QtTcpClient.h"

Components makeNetworkComponents()
{
    Components c;
    c.ftp = std::make_unique<QtFtpClient>();
    c.pop = std::make_unique<QtPopClient>();
    c.tcpSocket = std::make_unique<QtTcpClient>();
    c.ntp = std::make_unique<QtTcpClient>();
    c.publicAddress = std::make_unique<QtPublicAddressLookup>();
    c.dns = std::make_unique<QtDnsNameClient>();
    return c;
}
