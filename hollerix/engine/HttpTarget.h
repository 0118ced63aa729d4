#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

class CItem;

// An HTTP(S) target's URL and the connect that stands for it in the list
// object: readers of the original list format see a TCP connect to the URL's
// host and port.
namespace HttpTarget {

struct Endpoint
{
    QByteArray host;
    qint32 port = 80;
};

// The host and port an http:// or https:// URL names (80 and 443 by
// default); nothing for any other URL.
std::optional<Endpoint> endpoint(const QByteArray &url);

// Makes the target an HTTP(S) one for url (its other checks kept), the list
// object a connect to the URL's endpoint. False, and nothing changed, when
// the URL is not http:// or https://.
bool apply(CItem &target, const QByteArray &url);

} // namespace HttpTarget
