#pragma once

#include "DynDns2Client.h"
#include "Rfc2136Client.h"

#include "core/DnsNameClient.h"
#include "core/QtScheduler.h"

#include <memory>

// The DNS names component on Qt Network: each update goes by the
// protocol its name is set to.
class QtDnsNameClient : public DnsNameClient
{
    Q_OBJECT
public:
    // On the Qt event loop, with a scheduler of its own.
    explicit QtDnsNameClient(QObject *parent = nullptr);
    explicit QtDnsNameClient(Scheduler &scheduler, QObject *parent = nullptr);

    TlsPolicy &tls() { return m_dynDns2.tls(); }

    void update(const DnsNameRequest &request) override;
    void cancel() override;
    bool isBusy() const override { return m_dynDns2.isBusy() || m_rfc2136.isBusy(); }

private:
    QtDnsNameClient(std::unique_ptr<QtScheduler> own, Scheduler *scheduler, QObject *parent);

    std::unique_ptr<QtScheduler> m_ownScheduler;
    DynDns2Client m_dynDns2;
    Rfc2136Client m_rfc2136;
};
