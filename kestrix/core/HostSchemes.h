#pragma once

#include <QList>
#include <QString>

// The schemes a host field may carry ("ftpes://host", "pop3s://host:995"),
// shared by the FTP and POP3 clients and by the address probe, which
// connects to the same servers with a plain TCP client.

// How a connection is secured, chosen by the scheme in front of a host field.
enum class TlsMode {
    None,     // plain
    Explicit, // plain connect, then the protocol's own upgrade (FTP: AUTH TLS, POP3: STLS)
    Implicit, // TLS from the first byte
};

// One scheme a component accepts in front of its host fields.
struct HostScheme
{
    QString prefix; // e.g. "ftpes://", compared without regard to case
    TlsMode tls = TlsMode::None;
    quint16 defaultPort = 0;
};

namespace HostSchemes {
constexpr quint16 FtpPort = 21;
constexpr quint16 PopPort = 110;

inline QList<HostScheme> ftp()
{
    return {
        {QStringLiteral("ftp://"), TlsMode::None, FtpPort},
        {QStringLiteral("ftpes://"), TlsMode::Explicit, FtpPort},
        {QStringLiteral("ftps://"), TlsMode::Implicit, 990},
    };
}

inline QList<HostScheme> pop()
{
    return {
        {QStringLiteral("pop3://"), TlsMode::None, PopPort},
        // STLS on the POP3 port (RFC 2595), named after ftpes://.
        {QStringLiteral("pop3es://"), TlsMode::Explicit, PopPort},
        {QStringLiteral("pop3s://"), TlsMode::Implicit, 995},
    };
}
constexpr quint16 ImapPort = 143;

inline QList<HostScheme> imap()
{
    return {
        {QStringLiteral("imap://"), TlsMode::None, ImapPort},
        // STARTTLS on the IMAP port (RFC 3501 6.2.1), named after pop3es://.
        {QStringLiteral("imapes://"), TlsMode::Explicit, ImapPort},
        {QStringLiteral("imaps://"), TlsMode::Implicit, 993},
    };
}

// A mailbox's host field names an IMAP server.
inline bool isImap(const QString &hostField)
{
    for (const HostScheme &scheme : imap()) {
        if (hostField.startsWith(scheme.prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
} // namespace HostSchemes
