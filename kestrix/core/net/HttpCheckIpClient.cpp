#include "HttpCheckIpClient.h"

#include "core/Scheduler.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

#include <algorithm>

namespace {

bool isAddressChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' || c == ':';
}

// A word that is a whole address: four dotted parts, or an IPv6 form with
// at least two colons; never a lone number Qt would also take for IPv4.
bool isFullAddress(const QByteArray &word, QString *text)
{
    // QHostAddress takes any text behind a "%" as a scope id, and a whole
    // body comes here as it is: only the characters of an address pass,
    // so no scope id, blank or control character of a page is taken along.
    if (!std::all_of(word.cbegin(), word.cend(), isAddressChar))
        return false;
    const bool v4 = word.count('.') == 3 && !word.contains(':');
    const bool v6 = word.count(':') >= 2;
    if (!v4 && !v6)
        return false;
    QHostAddress address;
    if (!address.setAddress(QString::fromLatin1(word)))
        return false;
    *text = address.toString();
    return true;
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

QString HttpCheckIpClient::addressInBody(const QByteArray &body)
{
    QString text;
    const QByteArray whole = body.trimmed();
    if (isFullAddress(whole, &text))
        return text;
    qsizetype at = 0;
    while (at < body.size()) {
        while (at < body.size() && !isAddressChar(body.at(at)))
            ++at;
        const qsizetype start = at;
        while (at < body.size() && isAddressChar(body.at(at)))
            ++at;
        QByteArray word = body.mid(start, at - start);
        // A sentence may end right behind the address.
        while (word.endsWith('.') || word.endsWith(':'))
            word.chop(1);
        if (isFullAddress(word, &text))
            return text;
    }
    return {};
}

void HttpCheckIpClient::lookup(const QString &url)
{
    cancel();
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
    const QString address = addressInBody(m_body);
    if (address.isEmpty()) {
        post([this] { emit failed(m_url + QStringLiteral(": no address in the reply")); });
        return;
    }
    post([this, address] { emit found(address, m_url); });
}
