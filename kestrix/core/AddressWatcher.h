#pragma once

#include <QObject>
#include <QString>

// Watches the kernel's addresses and routes: the source address the
// machine's default route leaves from, and a notice as soon as it changes
// or the route goes. Nothing is sent on the network for it.
class AddressWatcher : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~AddressWatcher() override = default;

    // Starts watching; false (with why) when the kernel cannot be asked.
    virtual bool start(QString *why) = 0;
    virtual void stop() = 0;
    // The source address of the default route (IPv4 first, then IPv6) as
    // text; empty while there is no default route.
    virtual QString address() const = 0;
    // The global IPv6 address the default IPv6 route leaves from, learnt on
    // its own (a DNS name keeps both families): a temporary (privacy)
    // address is never it, so it does not change every day. Empty while
    // there is none.
    virtual QString ipv6Address() const { return {}; }

signals:
    // address() has changed; empty: the default route has gone.
    void addressChanged(const QString &address);
    // ipv6Address() has changed; empty: there is none any more.
    void ipv6AddressChanged(const QString &address);
};
