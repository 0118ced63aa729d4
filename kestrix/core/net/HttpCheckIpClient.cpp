#include "HttpCheckIpClient.h"

#include "AddressText.h"

#include "core/AddressKind.h"
#include "core/Scheduler.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

#include <algorithm>

namespace {

// Characters that may be part of an address, or of a word an address
// would run into (a CSS "li::before", a hex number): a candidate is a whole
// run of them, never a piece cut out of one.
bool isWordChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == ':';
}

// The run as an address: an IPv4 address mapped into IPv6 is the IPv4
// address it carries. A sentence may end right behind the address.
std::optional<QHostAddress> candidate(QByteArrayView word)
{
    std::optional<QHostAddress> address = AddressText::parse(word);
    if (!address && (word.endsWith('.') || word.endsWith(':'))) {
        word.chop(1);
        address = AddressText::parse(word);
    }
    if (!address)
        return std::nullopt;
    if (address->protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    // ::ffff:a.b.c.d alone; Qt would also take "::" for 0.0.0.0.
    const Q_IPV6ADDR v6 = address->toIPv6Address();
    for (int i = 0; i < 10; ++i) {
        if (v6[i] != 0)
            return address;
    }
    if (v6[10] != 0xFF || v6[11] != 0xFF)
        return address;
    return QHostAddress(quint32(v6[12]) << 24 | quint32(v6[13]) << 16 | quint32(v6[14]) << 8 | quint32(v6[15]));
}

} // namespace

HttpCheckIpClient::HttpCheckIpClient(Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
{
    // Through a proxy the page would see the proxy's address.
    m_manager.setProxy(QNetworkProxy::NoProxy);
    m_manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_timer = m_scheduler.createTimer([this] { onTimeLimit(); });
}

HttpCheckIpClient::~HttpCheckIpClient()
{
    dropReply();
}

template<typename Notice>
void HttpCheckIpClient::post(Notice notice)
{
    const quint64 generation = m_generation;
    m_scheduler.post([this, generation, notice] {
        if (generation == m_generation)
            notice();
    });
}

QString HttpCheckIpClient::addressInBody(const QByteArray &body, QAbstractSocket::NetworkLayerProtocol family,
                                         QString *refusal)
{
    QList<QHostAddress> found;
    qsizetype at = 0;
    while (at < body.size()) {
        while (at < body.size() && !isWordChar(body.at(at)))
            ++at;
        const qsizetype start = at;
        while (at < body.size() && isWordChar(body.at(at)))
            ++at;
        if (const auto address = candidate(QByteArrayView(body).sliced(start, at - start)))
            found.append(*address);
    }
    // With both families on the page, the one the question went by; the
    // machine's IPv4 address, when that is not known.
    const QAbstractSocket::NetworkLayerProtocol wanted
        = family == QAbstractSocket::IPv6Protocol ? family : QAbstractSocket::IPv4Protocol;
    const bool hasWanted = std::any_of(found.cbegin(), found.cend(),
                                       [wanted](const QHostAddress &a) { return a.protocol() == wanted; });
    QList<QHostAddress> ofFamily;
    for (const QHostAddress &address : std::as_const(found)) {
        if (!hasWanted || address.protocol() == wanted)
            ofFamily.append(address);
    }
    if (ofFamily.isEmpty())
        return {};
    // Two global addresses of one family: which one is ours cannot be told.
    QList<QHostAddress> global;
    for (const QHostAddress &address : std::as_const(ofFamily)) {
        if (isGlobalAddress(address) && !global.contains(address))
            global.append(address);
    }
    if (global.size() > 1) {
        if (refusal) {
            *refusal = QStringLiteral("more than one address in the reply (%1 and %2): ambiguous")
                           .arg(global.at(0).toString(), global.at(1).toString());
        }
        return {};
    }
    return (global.isEmpty() ? ofFamily.constFirst() : global.constFirst()).toString();
}

void HttpCheckIpClient::lookup(const QString &url, QAbstractSocket::NetworkLayerProtocol family)
{
    cancel();
    m_family = family;
    m_url = url.trimmed();
    const QUrl parsed(m_url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        post([this] { emit failed(QStringLiteral("not an http:// or https:// URL: ") + m_url); });
        return;
    }
    QNetworkRequest request(parsed);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Kestrix/" KESTRIX_VERSION));
    request.setRawHeader("Accept", "text/plain, text/html;q=0.5, */*;q=0.1");
    request.setRawHeader("Cache-Control", "no-cache");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (!m_extraCas.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + m_extraCas);
        request.setSslConfiguration(tls);
    }
    m_body.clear();
    m_tooLong = false;
    m_timedOut = false;
    m_reply = m_manager.get(request);
    QNetworkReply *reply = m_reply.data();
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply != m_reply)
            return;
        m_body += reply->read(MaxBodySize + 1 - m_body.size());
        if (m_body.size() > MaxBodySize) {
            m_tooLong = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, &HttpCheckIpClient::onFinished);
    m_timer->restart(m_timeLimitMs);
}

void HttpCheckIpClient::cancel()
{
    ++m_generation;
    dropReply();
}

void HttpCheckIpClient::dropReply()
{
    m_timer->stop();
    if (QNetworkReply *reply = m_reply.data()) {
        m_reply.clear();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void HttpCheckIpClient::onTimeLimit()
{
    m_timer->stop();
    if (!m_reply)
        return;
    m_timedOut = true;
    m_reply->abort();
}

void HttpCheckIpClient::onFinished()
{
    QNetworkReply *reply = m_reply.data();
    if (!reply || sender() != reply)
        return;
    m_timer->stop();
    m_body += reply->read(MaxBodySize + 1 - m_body.size());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    m_reply.clear();
    reply->disconnect(this);
    reply->deleteLater();

    QString reason;
    if (m_timedOut)
        reason = QStringLiteral("no answer within %1 s").arg(m_timeLimitMs / 1000.0);
    else if (m_tooLong || m_body.size() > MaxBodySize)
        reason = QStringLiteral("the reply is too long for a check-ip page");
    else if (error != QNetworkReply::NoError && status == 0)
        reason = errorText;
    else if (status < 200 || status > 299)
        reason = QStringLiteral("HTTP status %1").arg(status);
    if (!reason.isEmpty()) {
        post([this, reason] { emit failed(m_url + QStringLiteral(": ") + reason); });
        return;
    }
    QString refusal;
    const QString address = addressInBody(m_body, m_family, &refusal);
    if (address.isEmpty()) {
        if (refusal.isEmpty())
            refusal = QStringLiteral("no address in the reply");
        post([this, refusal] { emit failed(m_url + QStringLiteral(": ") + refusal); });
        return;
    }
    post([this, address] { emit found(address, m_url); });
}
