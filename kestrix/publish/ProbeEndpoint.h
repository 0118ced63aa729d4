#pragma once

#include <QString>

// Where the address probe connects for a link's FTP server or a mailbox's
// POP3 server. The host fields may name a scheme ("ftps://host",
// "pop3s://host:995"), which only the FTP and POP3 clients understand; the
// plain TCP client gets the host without it and the scheme's standard
// port. A port written in the host itself ("host:port", "[v6]:port") is
// left in the host text: the TCP client lets it win over the port given.
struct ProbeEndpoint
{
    QString host;
    int port = 0;

    static ProbeEndpoint forLink(const QString &remoteHost);
    static ProbeEndpoint forMailbox(const QString &popServer);
};
