#include "NetworkComponents.h"

#include "core/net/QtFtpClient.h"
#include "core/net/QtImapIdleConnection.h"
#include "core/net/MailClientByScheme.h"
#include "core/net/QtPublicAddressLookup.h"
#include "core/net/QtTcpClient.h"

Components makeNetworkComponents()
{
    Components c;
    c.ftp = std::make_unique<QtFtpClient>();
    c.pop = std::make_unique<MailClientByScheme>();
    c.tcpSocket = std::make_unique<QtTcpClient>();
    c.ntp = std::make_unique<QtTcpClient>();
    c.publicAddress = std::make_unique<QtPublicAddressLookup>();
    c.mailIdle = [] { return std::make_unique<QtImapIdleConnection>(); };
    return c;
}
