#pragma once

// Asks a check-ip web page (HTTP or HTTPS, RFC 9110) for the address the
// request came from: the body holds it, alone or somewhere in a short
// page. HTTPS certificates are checked as for every other TLS connection.

#include <QAbstractSocket>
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

    // A lookup under way is dropped. family is that of the connection the
    // address stands in for: of an IPv4 and an IPv6 address on the page,
    // the one of this family is taken.
    void lookup(const QString &url, QAbstractSocket::NetworkLayerProtocol family = QAbstractSocket::AnyIPProtocol);
    void cancel();
    bool isBusy() const { return !m_reply.isNull(); }

    // The address a body holds: a word of it (a run of letters, digits,
    // dots and colons, one full stop or colon behind it allowed) that reads
    // in whole as an IPv4 or IPv6 address, IPv4-mapped IPv6 read as IPv4.
    // Of both families, the one given (IPv4 when none is). Two different
    // global addresses of that family are refused as ambiguous, with the
    // reason in refusal; else the global one, or the first when none is
    // global. Empty when there is none.
    static QString addressInBody(const QByteArray &body,
                                 QAbstractSocket::NetworkLayerProtocol family = QAbstractSocket::AnyIPProtocol,
                                 QString *refusal = nullptr);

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
    QAbstractSocket::NetworkLayerProtocol m_family = QAbstractSocket::AnyIPProtocol;
    QByteArray m_body;
    bool m_tooLong = false;
    bool m_timedOut = false;
    quint64 m_generation = 0;
};
