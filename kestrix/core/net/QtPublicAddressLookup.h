#pragma once

#include "core/PublicAddressLookup.h"

#include "HttpCheckIpClient.h"
#include "StunClient.h"

#include "core/QtScheduler.h"

#include <memory>

// The public address lookup on the network: STUN over UDP or a check-ip
// page over HTTP(S). An empty server setting asks the method's defaults.
class QtPublicAddressLookup final : public PublicAddressLookup
{
    Q_OBJECT
public:
    // On the Qt event loop.
    explicit QtPublicAddressLookup(QObject *parent = nullptr);
    // On the given scheduler's time, as tests run it.
    explicit QtPublicAddressLookup(Scheduler &scheduler, QObject *parent = nullptr);

    void lookup(PublicAddressMethod method, const QString &servers, const QString &localAddress) override;
    void cancel() override;
    bool isBusy() const override { return m_stun.isBusy() || m_http.isBusy(); }

    StunClient &stun() { return m_stun; }
    HttpCheckIpClient &http() { return m_http; }

private:
    QtPublicAddressLookup(std::unique_ptr<QtScheduler> own, Scheduler *scheduler, QObject *parent);

    std::unique_ptr<QtScheduler> m_ownScheduler;
    Scheduler &m_scheduler;
    StunClient m_stun;
    HttpCheckIpClient m_http;
};
