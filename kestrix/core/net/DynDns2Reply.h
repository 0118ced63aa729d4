#pragma once

#include "core/DnsNameClient.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The body of a dyndns2 update reply: a line per name of the request, in
// its order, each starting with a return code ("good 198.51.100.7",
// "nochg", "badauth"). What a code means decides what Kestrix does next:
// a refusal of the account or name stops the updates for it until its
// settings change, server trouble backs off for long, anything unknown is
// a failure and never a success.
namespace DynDns2Reply {

// A body is a few short lines; a longer one is not a dyndns2 reply.
constexpr int MaxBodySize = 64 * 1024;

struct NameResult
{
    QString name;
    DnsNameOutcome outcome;
};

// Each name of the request with what its line says; a name without a line
// failed. Lines after the last name are ignored.
QList<NameResult> read(const QByteArray &body, const QStringList &names);

// The request's outcome: the gravest of its names' (fatal before server
// trouble before failed), unchanged only when every name was unchanged.
DnsNameOutcome combined(const QList<NameResult> &results);

} // namespace DynDns2Reply
