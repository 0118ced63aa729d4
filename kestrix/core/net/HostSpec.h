#pragma once

#include <QList>
#include <QString>

// How a connection is secured, chosen by the scheme in front of a host field.
enum class TlsMode {
    None,     // plain
    Explicit, // plain connect, then the protocol's own upgrade (FTP: AUTH TLS)
    Implicit, // TLS from the first byte
};

// One scheme a component accepts in front of its host fields.
struct HostScheme
{
    QString prefix; // e.g. "ftpes://", compared without regard to case
    TlsMode tls = TlsMode::None;
    quint16 defaultPort = 0;
};

// A host field as the user writes it: "host", "host:port", "[v6]:port",
// a bare IPv6 address, each optionally behind one of the component's
// schemes. Anything else is refused before a socket is touched.
class HostSpec
{
public:
    static HostSpec parse(const QString &text, quint16 defaultPort, const QList<HostScheme> &schemes = {});

    bool isValid() const { return m_error.isEmpty(); }
    // Why the text was refused; empty when valid.
    QString errorString() const { return m_error; }

    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    TlsMode tls() const { return m_tls; }

private:
    static HostSpec invalid(const QString &why);

    QString m_host;
    quint16 m_port = 0;
    TlsMode m_tls = TlsMode::None;
    QString m_error;
};
