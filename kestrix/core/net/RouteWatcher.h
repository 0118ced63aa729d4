#pragma once

#include "core/AddressWatcher.h"

#include <QHostAddress>

#include <memory>
#include <optional>

class QSocketNotifier;

// The address watcher on Linux rtnetlink (rtnetlink(7)): a NETLINK_ROUTE
// socket joined to the address and route groups of IPv4 and IPv6 says when
// something changed; the kernel is then asked for its default route (as
// "ip route show default" does) and the source address it would choose for
// it (as "ip route get" does). Every question is answered by the kernel at
// once, nothing goes on the wire.
class RouteWatcher : public AddressWatcher
{
    Q_OBJECT
public:
    explicit RouteWatcher(QObject *parent = nullptr);
    ~RouteWatcher() override;

    bool start(QString *why) override;
    void stop() override;
    QString address() const override { return m_address; }
    QString ipv6Address() const override { return m_ipv6; }

    // The source address of the default route now, asked of the kernel;
    // empty when there is none. IPv4 first, then IPv6.
    static QString currentAddress();
    static QString currentIpv6Address();

private:
    void onReadable();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QString m_address;
    QString m_ipv6;
};
