#include "SshHostKey.h"

QString SshHostKey::knownHostsName() const
{
    if (port == 22)
        return host;
    return QStringLiteral("[%1]:%2").arg(host).arg(port);
}

QByteArray SshHostKey::knownHostsLine() const
{
    return (knownHostsName() + QLatin1Char(' ') + type + QLatin1Char(' ') + base64).toUtf8() + '\n';
}
