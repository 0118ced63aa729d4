#include "HostSpec.h"

#include <QHostAddress>

namespace {

bool parsePort(const QString &text, quint16 *port)
{
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (const QChar c : text) {
        if (!c.isDigit() || c.unicode() > 0x7f)
            return false;
    }
    const int value = text.toInt();
    if (value < 1 || value > 65535)
        return false;
    *port = quint16(value);
    return true;
}

// Host names go into the resolver and, for TLS, into certificate checks:
// refuse anything that is not part of a name or an address.
bool isPlainHostName(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    for (const QChar c : host) {
        const ushort u = c.unicode();
        if (u < 0x80) {
            const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
                || u == '-' || u == '_';
            if (!ok)
                return false;
        } else if (!c.isLetterOrNumber()) {
            return false;
        }
    }
    return true;
}

// A scope id names an interface ("eth0", "br-lan.10") or gives its number.
// Interface names are at most 15 bytes; only the plain characters of such
// names pass, so nothing the resolver or a log could read otherwise does.
bool isScopeId(QStringView scope)
{
    if (scope.isEmpty() || scope.size() > 15)
        return false;
    for (const QChar c : scope) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
            || u == '-' || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

// QHostAddress reads an address up to what it does not understand and takes
// any scope id: the text is checked character by character first.
bool isIPv6(const QString &text)
{
    const qsizetype percent = text.indexOf(QLatin1Char('%'));
    const QStringView address = QStringView(text).left(percent < 0 ? text.size() : percent);
    for (const QChar c : address) {
        const char16_t u = c.unicode();
        const bool ok = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') || u == ':'
            || u == '.';
        if (!ok)
            return false;
    }
    if (percent >= 0 && !isScopeId(QStringView(text).mid(percent + 1)))
        return false;
    QHostAddress parsed;
    return parsed.setAddress(text) && parsed.protocol() == QAbstractSocket::IPv6Protocol;
}

} // namespace

HostSpec HostSpec::invalid(const QString &why)
{
    HostSpec spec;
    spec.m_error = why;
    return spec;
}

HostSpec HostSpec::parse(const QString &text, quint16 defaultPort, const QList<HostScheme> &schemes)
{
    QString rest = text.trimmed();
    HostSpec spec;
    spec.m_port = defaultPort;

    const int schemeEnd = rest.indexOf(QLatin1String("://"));
    if (schemeEnd >= 0) {
        bool known = false;
        for (const HostScheme &scheme : schemes) {
            if (rest.startsWith(scheme.prefix, Qt::CaseInsensitive)) {
                spec.m_tls = scheme.tls;
                spec.m_port = scheme.defaultPort;
                rest = rest.mid(scheme.prefix.size());
                known = true;
                break;
            }
        }
        if (!known)
            return invalid(QStringLiteral("Unsupported scheme in host \"%1\"").arg(text.left(schemeEnd)));
    }

    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return invalid(QStringLiteral("Missing \"]\" in host"));
        spec.m_host = rest.mid(1, close - 1);
        if (!isIPv6(spec.m_host))
            return invalid(QStringLiteral("Not an IPv6 address between \"[\" and \"]\""));
        const QString tail = rest.mid(close + 1);
        if (!tail.isEmpty()) {
            if (!tail.startsWith(QLatin1Char(':')) || !parsePort(tail.mid(1), &spec.m_port))
                return invalid(QStringLiteral("Invalid port in host"));
        }
    } else if (rest.count(QLatin1Char(':')) > 1) {
        // A bare IPv6 address; a port needs the bracketed form.
        if (!isIPv6(rest))
            return invalid(QStringLiteral("Invalid host"));
        spec.m_host = rest;
    } else {
        const int colon = rest.indexOf(QLatin1Char(':'));
        spec.m_host = colon < 0 ? rest : rest.left(colon);
        if (colon >= 0 && !parsePort(rest.mid(colon + 1), &spec.m_port))
            return invalid(QStringLiteral("Invalid port in host"));
        if (spec.m_host.isEmpty())
            return invalid(QStringLiteral("No host given"));
        if (!isPlainHostName(spec.m_host))
            return invalid(QStringLiteral("Invalid host name"));
    }
    if (spec.m_port == 0)
        return invalid(QStringLiteral("No port for host"));
    return spec;
}
