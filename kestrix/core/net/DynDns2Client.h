#pragma once

// The dyndns2 update protocol most dynamic-DNS providers speak:
// GET PATH?hostname=H[,H2]&myip=A[,AAAA] with basic authentication, over
// HTTPS with the certificate checked (plain HTTP only when the server is
// written "http://"). The reply body says, a line per name, what became of
// each.

#include "TlsPolicy.h"

#include "core/DnsNameClient.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class QNetworkReply;
class Scheduler;
class Timer;

class DynDns2Client : public QObject
{
    Q_OBJECT
public:
    static constexpr int TimeLimitMs = 20000;

    explicit DynDns2Client(Scheduler &scheduler, QObject *parent = nullptr);
    ~DynDns2Client() override;

    TlsPolicy &tls() { return m_tls; }

    // The requests the update makes, in order: one, or one per family.
    // Empty, with why set, when the request cannot be made.
    static QList<QUrl> requestUrls(const DnsNameRequest &request, QString *why);

    void update(const DnsNameRequest &request);
    void cancel();
    bool isBusy() const { return !m_reply.isNull() || !m_pending.isEmpty(); }

signals:
    // Posted.
    void finished(const DnsNameOutcome &outcome);

private:
    void sendNext();
    void onFinished();
    void onTimeLimit();
    void dropReply();
    void finish(const DnsNameOutcome &outcome);

    Scheduler &m_scheduler;
    TlsPolicy m_tls;
    QNetworkAccessManager m_manager;
    std::unique_ptr<Timer> m_timer;
    QPointer<QNetworkReply> m_reply;
    DnsNameRequest m_request;
    QList<QUrl> m_pending;
    bool m_anyUpdated = false;
    QByteArray m_body;
    bool m_tooLong = false;
    bool m_timedOut = false;
    quint64 m_generation = 0;
};
