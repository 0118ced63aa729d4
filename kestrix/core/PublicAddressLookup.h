#pragma once

#include "PublicAddressMethod.h"

#include <QObject>
#include <QString>

namespace PublicAddress {
// Servers asked when the setting names none. Only ever contacted when the
// user has switched the discovery on.
inline QString defaultServers(PublicAddressMethod method)
{
    switch (method) {
    case PublicAddressMethod::Stun:
        return QStringLiteral("stun.l.google.com:19302 stun.cloudflare.com:3478");
    case PublicAddressMethod::Http:
        return QStringLiteral("https://api.ipify.org/");
    case PublicAddressMethod::Off:
        break;
    }
    return {};
}
} // namespace PublicAddress

// The component that asks a server for the address this machine's traffic
// arrives from. One question at a time: a new one replaces the one under
// way. Every answer comes on a later event-loop pass.
class PublicAddressLookup : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~PublicAddressLookup() override = default;

    // servers as the setting holds it: for STUN a blank-separated list of
    // host[:port], tried in turn; for HTTP one http:// or https:// URL.
    // localAddress is the connection's own address the answer stands in
    // for: an answer of its family is wanted.
    virtual void lookup(PublicAddressMethod method, const QString &servers, const QString &localAddress) = 0;
    // Drops the question under way; nothing is reported for it.
    virtual void cancel() = 0;
    virtual bool isBusy() const = 0;

signals:
    // The server's answer as it gave it (the address in text form) and the
    // server that gave it. Whether the address is of any use is for the
    // caller to judge.
    void answered(const QString &address, const QString &server);
    // No server gave an address: why.
    void failed(const QString &reason);
};

// A lookup that has nobody to ask: every question fails.
class NoPublicAddressLookup final : public PublicAddressLookup
{
public:
    using PublicAddressLookup::PublicAddressLookup;
    void lookup(PublicAddressMethod, const QString &, const QString &) override;
    void cancel() override { ++m_generation; }
    bool isBusy() const override { return false; }

private:
    quint64 m_generation = 0;
};
