#pragma once

#include "core/HostSchemes.h"

#include <QList>
#include <QString>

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
