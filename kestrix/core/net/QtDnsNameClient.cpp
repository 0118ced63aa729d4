#include "QtDnsNameClient.h"

QtDnsNameClient::QtDnsNameClient(Scheduler &scheduler, QObject *parent)
    : DnsNameClient(parent)
    , m_dynDns2(scheduler, this)
    , m_rfc2136(scheduler, this)
{
    connect(&m_dynDns2, &DynDns2Client::finished, this, &DnsNameClient::finished);
    connect(&m_rfc2136, &Rfc2136Client::finished, this, &DnsNameClient::finished);
}

void QtDnsNameClient::update(const DnsNameRequest &request)
{
    cancel();
    if (request.protocol == DnsProtocol::Rfc2136)
        m_rfc2136.update(request);
    else
        m_dynDns2.update(request);
}

void QtDnsNameClient::cancel()
{
    m_dynDns2.cancel();
    m_rfc2136.cancel();
}
