#pragma once

// Asks a check-ip web page (HTTP or HTTPS, RFC 9110) for the address the
// request came from: the body holds it, alone or somewhere in a short
// page. HTTPS certificates are checked as for every other TLS connection.

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>

#include <memory>

class QNetworkReply;
class Scheduler;
class Timer;

class HttpCheckIpClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultTimeLimitMs = 10000;
    // A check-ip page is a line or a short page; more is not one.
    static constexpr qint64 MaxBodySize = 16 * 1024;

    explicit HttpCheckIpClient(Scheduler &scheduler, QObject *parent = nullptr);
    ~HttpCheckIpClient() override;

    void setTimeLimitMs(int milliseconds) { m_timeLimitMs = milliseconds; }
    // Certificates trusted besides the system's store.
    void addCaCertificates(const QList<QSslCertificate> &certificates) { m_extraCas += certificates; }

    // A lookup under way is dropped.
    void lookup(const QString &url);
    void cancel();
    bool isBusy() const { return !m_reply.isNull(); }

    // The address a body holds: the whole body when it is one, else the
    // first word in it that reads as a full IPv4 or IPv6 address. Empty
    // when there is none.
    static QString addressInBody(const QByteArray &body);

signals:
    // Posted: the address found in the body, and the URL asked.
    void found(const QString &address, const QString &url);
    // Posted: why no address came.
    void failed(const QString &reason);

private:
    void onFinished();
    void onTimeLimit();
    void dropReply();
    template<typename Notice>
    void post(Notice notice);

    Scheduler &m_scheduler;
    QNetworkAccessManager m_manager;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<Timer> m_timer;
    int m_timeLimitMs = DefaultTimeLimitMs;
    QList<QSslCertificate> m_extraCas;
    QString m_url;
    QByteArray m_body;
    bool m_tooLong = false;
    bool m_timedOut = false;
    quint64 m_generation = 0;
};
