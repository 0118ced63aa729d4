#include "QtPublicAddressLookup.h"

#include "core/Scheduler.h"

#include <QRegularExpression>

QtPublicAddressLookup::QtPublicAddressLookup(QObject *parent)
    : QtPublicAddressLookup(std::make_unique<QtScheduler>(), nullptr, parent)
{
}

QtPublicAddressLookup::QtPublicAddressLookup(Scheduler &scheduler, QObject *parent)
    : QtPublicAddressLookup(nullptr, &scheduler, parent)
{
}

QtPublicAddressLookup::QtPublicAddressLookup(std::unique_ptr<QtScheduler> own, Scheduler *scheduler, QObject *parent)
    : PublicAddressLookup(parent)
    , m_ownScheduler(std::move(own))
    , m_scheduler(m_ownScheduler ? *m_ownScheduler : *scheduler)
    , m_stun(m_scheduler)
    , m_http(m_scheduler)
{
    connect(&m_stun, &StunClient::found, this, [this](const QHostAddress &address, quint16, const QString &server) {
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        emit answered(mapped ? QHostAddress(v4).toString() : address.toString(), server);
    });
    connect(&m_stun, &StunClient::failed, this, &PublicAddressLookup::failed);
    connect(&m_http, &HttpCheckIpClient::found, this, &PublicAddressLookup::answered);
    connect(&m_http, &HttpCheckIpClient::failed, this, &PublicAddressLookup::failed);
}

void QtPublicAddressLookup::lookup(PublicAddressMethod method, const QString &servers, const QString &localAddress)
{
    cancel();
    QString text = servers.trimmed();
    if (text.isEmpty())
        text = PublicAddress::defaultServers(method);
    switch (method) {
    case PublicAddressMethod::Stun:
        m_stun.lookup(text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts));
        break;
    case PublicAddressMethod::Http:
        m_http.lookup(text, QHostAddress(localAddress).protocol());
        break;
    case PublicAddressMethod::Off:
        m_scheduler.post([this] { emit failed(QStringLiteral("public address discovery is off")); });
        break;
    }
}

void QtPublicAddressLookup::cancel()
{
    m_stun.cancel();
    m_http.cancel();
}
