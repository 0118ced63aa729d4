#pragma once

#include "DynDns2Client.h"
#include "Rfc2136Client.h"

#include "core/DnsNameClient.h"

// The DNS names component on Qt Network: each update goes by the
// protocol its name is set to.
class QtDnsNameClient : public DnsNameClient
{
    Q_OBJECT
public:
    explicit QtDnsNameClient(Scheduler &scheduler, QObject *parent = nullptr);

    TlsPolicy &tls() { return m_dynDns2.tls(); }

    void update(const DnsNameRequest &request) override;
    void cancel() override;
    bool isBusy() const override { return m_dynDns2.isBusy() || m_rfc2136.isBusy(); }

private:
    DynDns2Client m_dynDns2;
    Rfc2136Client m_rfc2136;
};
