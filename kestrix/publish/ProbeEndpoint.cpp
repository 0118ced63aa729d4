#include "ProbeEndpoint.h"

#include <initializer_list>

namespace {

struct Scheme
{
    QLatin1String prefix;
    int port;
};

ProbeEndpoint endpoint(const QString &field, int plainPort, std::initializer_list<Scheme> schemes)
{
    const QString text = field.trimmed();
    for (const Scheme &scheme : schemes) {
        if (text.startsWith(scheme.prefix, Qt::CaseInsensitive))
            return {text.mid(scheme.prefix.size()), scheme.port};
    }
    // Anything else, an unknown scheme included, goes to the TCP client as
    // written; it refuses what it cannot connect to.
    return {text, plainPort};
}

} // namespace

ProbeEndpoint ProbeEndpoint::forLink(const QString &remoteHost)
{
    return endpoint(remoteHost, 21,
                    {{QLatin1String("ftp://"), 21}, {QLatin1String("ftpes://"), 21}, {QLatin1String("ftps://"), 990}});
}

ProbeEndpoint ProbeEndpoint::forMailbox(const QString &popServer)
{
    return endpoint(popServer, 110, {{QLatin1String("pop3://"), 110}, {QLatin1String("pop3s://"), 995}});
}
