#include "ProbeEndpoint.h"

#include "core/HostSchemes.h"

namespace {

ProbeEndpoint endpoint(const QString &field, int plainPort, const QList<HostScheme> &schemes)
{
    const QString text = field.trimmed();
    for (const HostScheme &scheme : schemes) {
        if (text.startsWith(scheme.prefix, Qt::CaseInsensitive))
            return {text.mid(scheme.prefix.size()), scheme.defaultPort};
    }
    // Anything else, an unknown scheme included, goes to the TCP client as
    // written; it refuses what it cannot connect to.
    return {text, plainPort};
}

} // namespace

ProbeEndpoint ProbeEndpoint::forLink(const QString &remoteHost)
{
    return endpoint(remoteHost, HostSchemes::FtpPort, HostSchemes::ftp());
}

ProbeEndpoint ProbeEndpoint::forMailbox(const QString &popServer)
{
    if (HostSchemes::isImap(popServer.trimmed())) {
        // The folder behind the host is no part of where to connect.
        ProbeEndpoint imap = endpoint(popServer, HostSchemes::ImapPort, HostSchemes::imap());
        imap.host = imap.host.section(QLatin1Char('/'), 0, 0);
        return imap;
    }
    return endpoint(popServer, HostSchemes::PopPort, HostSchemes::pop());
}
