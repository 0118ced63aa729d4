#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>

// The DNS names component: puts the machine's addresses into DNS, by the
// dyndns2 update protocol that most providers speak or by an RFC 2136
// UPDATE signed with TSIG (RFC 8945). One update at a time; notices are
// posted, never delivered inside a call.

enum class DnsProtocol { DynDns2, Rfc2136 };

// How a dyndns2 request carries both families, since providers differ.
enum class DynDnsMyIp {
    Combined, // myip=A,AAAA in one request
    Separate, // myip=A&myipv6=AAAA in one request
    PerFamily, // one request per family
};

struct DnsNameRequest
{
    DnsProtocol protocol = DnsProtocol::DynDns2;
    // dyndns2: "host", "host:port", "https://host[:port]" or "http://host[:port]"
    // (plain HTTP only when written so); rfc2136: "host" or "host:port" (53).
    QString server;
    // dyndns2: the names of one account, sent in one request; rfc2136: one name.
    QStringList names;
    // A null address leaves that family's record as it is.
    QHostAddress ipv4;
    QHostAddress ipv6;
    // dyndns2
    QString login;
    QString password;
    QString path = QStringLiteral("/nic/update");
    DynDnsMyIp myIp = DynDnsMyIp::Combined;
    // rfc2136
    QString zone;
    QString keyName;
    QString keyAlgorithm = QStringLiteral("hmac-sha256");
    QString keySecret; // base64, as tsig-keygen writes it
    quint32 ttl = 300;
};

struct DnsNameOutcome
{
    enum Kind {
        Updated,       // good, or NOERROR with a verified signature
        Unchanged,     // nochg: the record already held the address
        Fatal,         // the provider refuses this account or name until its settings change
        ServerTrouble, // dnserr, 911: back off for long
        Failed,        // a refusal or an answer that is not one
        Unreachable,   // no answer in time, or no connection
    };
    Kind kind = Failed;
    // The reply code or status line, and what it means; never a secret.
    QString reason;
};

Q_DECLARE_METATYPE(DnsNameOutcome)

class DnsNameClient : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~DnsNameClient() override = default;

    // An update under way is dropped.
    virtual void update(const DnsNameRequest &request) = 0;
    virtual void cancel() = 0;
    virtual bool isBusy() const = 0;

signals:
    void finished(const DnsNameOutcome &outcome);
};

// The component when the program's maker gives none: every update fails.
class NoDnsNameClient final : public DnsNameClient
{
public:
    using DnsNameClient::DnsNameClient;
    void update(const DnsNameRequest &request) override;
    void cancel() override { ++m_generation; }
    bool isBusy() const override { return false; }

private:
    quint64 m_generation = 0;
};
