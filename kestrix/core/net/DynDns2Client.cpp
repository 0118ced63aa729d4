#include "DynDns2Client.h"

#include "DynDns2Reply.h"
#include "ProtocolText.h"

#include "core/Scheduler.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

DynDns2Client::DynDns2Client(Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
{
    m_manager.setProxy(QNetworkProxy::NoProxy);
    // The account's password goes with each request: never to another host.
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_timer = m_scheduler.createTimer([this] { onTimeLimit(); });
}

DynDns2Client::~DynDns2Client()
{
    dropReply();
}

QList<QUrl> DynDns2Client::requestUrls(const DnsNameRequest &request, QString *why)
{
    QString server = request.server.trimmed();
    if (!server.contains(QLatin1String("://")))
        server.prepend(QLatin1String("https://"));
    QUrl base(server, QUrl::StrictMode);
    const QString scheme = base.scheme().toLower();
    if (!base.isValid() || base.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        || !base.userInfo().isEmpty() || (!base.path().isEmpty() && base.path() != QLatin1String("/"))
        || base.hasQuery() || base.hasFragment()) {
        if (why)
            *why = QStringLiteral("the server must be host, host:port, https://host[:port] or http://host[:port]");
        return {};
    }
    QStringList names;
    for (const QString &name : request.names) {
        const QString n = name.trimmed();
        if (!n.isEmpty())
            names.append(n);
    }
    if (names.isEmpty()) {
        if (why)
            *why = QStringLiteral("no name to update");
        return {};
    }
    const QString v4 = request.ipv4.isNull() ? QString() : request.ipv4.toString();
    const QString v6 = request.ipv6.isNull() ? QString() : request.ipv6.toString();
    if (v4.isEmpty() && v6.isEmpty()) {
        if (why)
            *why = QStringLiteral("no address to set");
        return {};
    }
    QString path = request.path.trimmed().isEmpty() ? QStringLiteral("/nic/update") : request.path.trimmed();
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    base.setPath(path, QUrl::DecodedMode);

    auto urlWith = [&](const QList<std::pair<QString, QString>> &items) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("hostname"), QString::fromLatin1(QUrl::toPercentEncoding(names.join(QLatin1Char(',')), ",")));
        for (const auto &[key, value] : items)
            query.addQueryItem(key, value);
        QUrl url = base;
        url.setQuery(query);
        return url;
    };
    QList<QUrl> urls;
    QStringList both;
    if (!v4.isEmpty())
        both << v4;
    if (!v6.isEmpty())
        both << v6;
    switch (request.myIp) {
    case DynDnsMyIp::Combined:
        urls << urlWith({{QStringLiteral("myip"), both.join(QLatin1Char(','))}});
        break;
    case DynDnsMyIp::Separate: {
        QList<std::pair<QString, QString>> items;
        if (!v4.isEmpty())
            items.append({QStringLiteral("myip"), v4});
        if (!v6.isEmpty())
            items.append({QStringLiteral("myipv6"), v6});
        urls << urlWith(items);
        break;
    }
    case DynDnsMyIp::PerFamily:
        for (const QString &address : both)
            urls << urlWith({{QStringLiteral("myip"), address}});
        break;
    }
    return urls;
}

void DynDns2Client::update(const DnsNameRequest &request)
{
    cancel();
    QString why;
    m_pending = requestUrls(request, &why);
    if (m_pending.isEmpty()) {
        finish({DnsNameOutcome::Failed, why});
        return;
    }
    m_request = request;
    m_anyUpdated = false;
    // An update follows a change of the address: a connection kept from the
    // last one may leave from an address that is gone and never answer.
    m_manager.clearConnectionCache();
    sendNext();
}

void DynDns2Client::sendNext()
{
    const QUrl url = m_pending.takeFirst();
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Kestrix/" KESTRIX_VERSION));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Connection", "close");
    // Sent with the request, not after a 401: a provider answers badauth.
    const QByteArray credentials = (m_request.login + QLatin1Char(':') + m_request.password).toUtf8().toBase64();
    request.setRawHeader("Authorization", "Basic " + credentials);
    if (url.scheme() == QLatin1String("https"))
        request.setSslConfiguration(m_tls.clientConfiguration());
    m_body.clear();
    m_tooLong = false;
    m_timedOut = false;
    m_reply = m_manager.get(request);
    QNetworkReply *reply = m_reply.data();
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != m_reply)
            return;
        m_body += reply->read(DynDns2Reply::MaxBodySize + 1 - m_body.size());
        if (m_body.size() > DynDns2Reply::MaxBodySize) {
            m_tooLong = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, &DynDns2Client::onFinished);
    m_timer->restart(TimeLimitMs);
}

void DynDns2Client::cancel()
{
    ++m_generation;
    m_pending.clear();
    dropReply();
}

void DynDns2Client::dropReply()
{
    m_timer->stop();
    if (QNetworkReply *reply = m_reply.data()) {
        m_reply.clear();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void DynDns2Client::onTimeLimit()
{
    m_timer->stop();
    if (!m_reply)
        return;
    m_timedOut = true;
    m_reply->abort();
}

void DynDns2Client::onFinished()
{
    QNetworkReply *reply = m_reply.data();
    if (!reply || sender() != reply)
        return;
    m_timer->stop();
    if (!m_tooLong)
        m_body += reply->read(DynDns2Reply::MaxBodySize + 1 - m_body.size());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString statusText = ProtocolText::displayText(
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray().left(80));
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = ProtocolText::displayText(reply->errorString().toUtf8(), m_request.password);
    m_reply.clear();
    reply->disconnect(this);
    reply->deleteLater();

    DnsNameOutcome outcome;
    if (m_timedOut) {
        outcome = {DnsNameOutcome::Unreachable, QStringLiteral("no answer within %1 s").arg(TimeLimitMs / 1000)};
    } else if (m_tooLong || m_body.size() > DynDns2Reply::MaxBodySize) {
        outcome = {DnsNameOutcome::Failed, QStringLiteral("the reply is longer than %1 KiB: not a dyndns2 reply")
                                               .arg(DynDns2Reply::MaxBodySize / 1024)};
    } else if (status == 0) {
        // A certificate that is refused will be refused again in a minute.
        outcome = {error == QNetworkReply::SslHandshakeFailedError ? DnsNameOutcome::Failed
                                                                   : DnsNameOutcome::Unreachable,
                   errorText};
    } else if (status < 200 || status >= 300) {
        // A redirect is not followed either: the password would go along.
        outcome = {DnsNameOutcome::Failed, QStringLiteral("HTTP %1 %2").arg(status).arg(statusText).trimmed()};
    } else {
        outcome = DynDns2Reply::combined(DynDns2Reply::read(m_body, m_request.names));
    }

    if (outcome.kind == DnsNameOutcome::Updated)
        m_anyUpdated = true;
    const bool ok = outcome.kind == DnsNameOutcome::Updated || outcome.kind == DnsNameOutcome::Unchanged;
    if (ok && !m_pending.isEmpty()) {
        sendNext();
        return;
    }
    if (ok && m_anyUpdated)
        outcome.kind = DnsNameOutcome::Updated;
    finish(outcome);
}

void DynDns2Client::finish(const DnsNameOutcome &outcome)
{
    m_pending.clear();
    const quint64 generation = ++m_generation;
    m_scheduler.post([this, generation, outcome] {
        if (generation == m_generation)
            emit finished(outcome);
    });
}
