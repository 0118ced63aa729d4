/*
 * Sends each DNS name update to the client for its protocol and passes on the finished signal of
 * either.
 */
#include "QtDnsNameClient.h"

QtDnsNameClient::QtDnsNameClient(QObject *parent)
    : QtDnsNameClient(std::make_unique<QtScheduler>(), nullptr, parent)
{
}

QtDnsNameClient::QtDnsNameClient(Scheduler &scheduler, QObject *parent)
    : QtDnsNameClient(nullptr, &scheduler, parent)
{
}

// Callers give either own or scheduler, the other being null. m_ownScheduler is declared ahead of
// both clients, so it exists before they take the reference.
QtDnsNameClient::QtDnsNameClient(std::unique_ptr<QtScheduler> own, Scheduler *scheduler, QObject *parent)
    : DnsNameClient(parent)
    , m_ownScheduler(std::move(own))
    , m_dynDns2(scheduler ? *scheduler : *m_ownScheduler, this)
    , m_rfc2136(scheduler ? *scheduler : *m_ownScheduler, this)
{
    connect(&m_dynDns2, &DynDns2Client::finished, this, &DnsNameClient::finished);
    connect(&m_rfc2136, &Rfc2136Client::finished, this, &DnsNameClient::finished);
}

void QtDnsNameClient::update(const DnsNameRequest &request)
{
    // Both are cancelled because the previous update may have used the other protocol.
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
