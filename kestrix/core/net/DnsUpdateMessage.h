#pragma once

#include "core/DnsNameClient.h"

#include <QByteArray>
#include <QString>

#include <memory>

// One RFC 2136 UPDATE and the check of its reply, signed and verified with
// TSIG (RFC 8945) by ldns. For each family that has an address the message
// deletes the name's RRset of that type and adds the new record, so the
// change is one transaction and the other family's record stays as it is.
class DnsUpdateMessage
{
public:
    DnsUpdateMessage();
    ~DnsUpdateMessage();
    DnsUpdateMessage(const DnsUpdateMessage &) = delete;
    DnsUpdateMessage &operator=(const DnsUpdateMessage &) = delete;

    // Builds and signs the message for request's first name. False, with
    // error() set, when a field cannot make one (a name that is no domain
    // name, a secret that is no base64, an algorithm ldns lacks, no address).
    bool build(const DnsNameRequest &request, quint16 id);
    const QByteArray &wire() const { return m_wire; }
    QString error() const { return m_error; }

    // What a reply in wire form says of the update. Success needs NOERROR
    // and a signature made with the key over this very request; a reply to
    // another message is not one (isReplyToThis false, to be ignored).
    struct ReplyCheck
    {
        bool isReplyToThis = false;
        bool truncated = false;
        DnsNameOutcome outcome;
    };
    ReplyCheck check(const QByteArray &reply) const;

private:
    struct Ldns;
    std::unique_ptr<Ldns> m_ldns;
    QByteArray m_wire;
    QString m_error;
    quint16 m_id = 0;
    QByteArray m_keyName;
    QByteArray m_secret;
};
