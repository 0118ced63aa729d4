/*
 * Turns an http or https URL into the host and port of a TCP connect, which endpoint() works out
 * and apply() stores in the target beside the full URL.
 */
#include "HttpTarget.h"

#include "CItem.h"

#include <QUrl>

std::optional<HttpTarget::Endpoint> HttpTarget::endpoint(const QByteArray &url)
{
    const QUrl parsed(QString::fromUtf8(url), QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    Endpoint found;
    // An IPv6 address as the connect's address text takes its brackets.
    const QString host = parsed.host(QUrl::FullyEncoded);
    // QUrl gives an IPv6 host without brackets, so ::1 becomes [::1] here.
    found.host = host.contains(QLatin1Char(':')) ? '[' + host.toUtf8() + ']' : host.toUtf8();
    found.port = parsed.port(scheme == QLatin1String("https") ? 443 : 80);
    return found;
}

bool HttpTarget::apply(CItem &target, const QByteArray &url)
{
    const auto found = endpoint(url);
    if (!found)
        return false;
    TargetChecks checks = target.checks();
    checks.url = url;
    target.setChecks(checks);
    target.m_nKind = CItem::kindConnect;
    target.m_strAddress = found->host;
    target.m_nPort = found->port;
    return true;
}
