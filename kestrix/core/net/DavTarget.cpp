#include "DavTarget.h"

#include "HostSpec.h"

namespace {

const QString PlainPrefix = QStringLiteral("dav://");
const QString SecurePrefix = QStringLiteral("davs://");

QList<HostScheme> davSchemes()
{
    return {
        {PlainPrefix, TlsMode::None, 80},
        {SecurePrefix, TlsMode::Implicit, 443},
    };
}

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

} // namespace

bool DavTarget::isDavHost(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.startsWith(PlainPrefix, Qt::CaseInsensitive) || trimmed.startsWith(SecurePrefix, Qt::CaseInsensitive);
}

DavTarget DavTarget::parse(const QString &text)
{
    DavTarget target;
    const QString trimmed = text.trimmed();
    if (!isDavHost(trimmed)) {
        target.m_error = QStringLiteral("Not a WebDAV host (dav:// or davs://)");
        return target;
    }
    const int authorityStart = trimmed.indexOf(QLatin1String("://")) + 3;
    const int slash = trimmed.indexOf(QLatin1Char('/'), authorityStart);
    const QString authority = slash < 0 ? trimmed : trimmed.left(slash);
    QString folder = slash < 0 ? QStringLiteral("/") : trimmed.mid(slash);
    // User names belong in the link's Login field, where they are not logged.
    if (authority.indexOf(QLatin1Char('@'), authorityStart) >= 0) {
        target.m_error = QStringLiteral("Put the user name in the Login field, not in the host");
        return target;
    }
    const HostSpec spec = HostSpec::parse(authority, 0, davSchemes());
    if (!spec.isValid()) {
        target.m_error = spec.errorString();
        return target;
    }
    if (hasControlCharacter(folder) || folder.contains(QLatin1Char('?')) || folder.contains(QLatin1Char('#'))) {
        target.m_error = QStringLiteral("Invalid folder in host");
        return target;
    }
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    target.m_secure = spec.tls() != TlsMode::None;
    target.m_host = spec.host();
    target.m_port = spec.port();
    target.m_folder = folder;
    return target;
}

QUrl DavTarget::urlOf(const QString &name) const
{
    QUrl url;
    url.setScheme(m_secure ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(m_host);
    url.setPort(m_port);
    QString relative = name;
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    url.setPath(m_folder + relative, QUrl::DecodedMode);
    return url;
}

QString DavTarget::hostPort() const
{
    const QString host = m_host.contains(QLatin1Char(':')) ? QLatin1Char('[') + m_host + QLatin1Char(']') : m_host;
    return host + QLatin1Char(':') + QString::number(m_port);
}
