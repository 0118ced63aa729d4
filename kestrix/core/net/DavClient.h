#pragma once

// The publishing component for WebDAV servers (RFC 4918) over HTTPS
// ("davs://host[:port]/folder/") or plain HTTP ("dav://"), on Qt's
// QNetworkAccessManager, behind the FTP component's contract:
//
//  - connect: nothing is asked; the connection is opened (TLS included)
//    for the log-on to use, and the component waits for the log-on at once;
//  - log-on: an OPTIONS of the folder with the link's login and password,
//    given to the server's basic or digest challenge once per request,
//    never again to a refusal (Qt then sends them with the requests that
//    follow without waiting for a challenge); 401, 403,
//    407 and 5xx fail the log-on, any other answer completes it (servers
//    without DAV's OPTIONS answer 405, past their authentication);
//  - put: PUT of the page to a temporary name in the folder, then MOVE
//    over the target with "Overwrite: T", so that a visitor never sees half
//    a page; a server that refuses MOVE (405, 501) gets a plain PUT of the
//    target instead. 201 and 204 are success; any other status fails with
//    its status line. Redirects are never followed.
//
// Answers' bodies are read and dropped, at most MaxBodyBytes of each. The
// component has no time-outs of its own, as the FTP client has none: the
// publishing run's step timer ends a stalled attempt with cancel().
#include "core/FtpClient.h"
#include "DavTarget.h"
#include "TlsPolicy.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

class QFile;

class DavClient : public FtpClient
{
    Q_OBJECT
public:
    static constexpr qint64 MaxBodyBytes = 64 * 1024;

    explicit DavClient(QObject *parent = nullptr);
    ~DavClient() override;

    ConnectionState connectionState() const override { return m_connectionState; }
    ProtocolState protocolState() const override { return m_protocolState; }
    bool isBusy() const override { return m_busy; }
    QString lastReply() const override { return m_lastReply; }
    QString connectionStateText() const override { return connectionStateName(m_connectionState); }

    CallResult connectToHost(const QString &host) override;
    void setSecret(const QString &password) override { m_secret = password; }
    void setCaFile(const QString &path) override { m_tls.setCaFile(path); }
    CallResult authenticate(const QString &user, const QString &password) override;
    CallResult putFile(const QString &localPath, const QString &remoteName) override;
    void quit() override;
    void cancel() override;

    // Certificates trusted in addition to the system's store.
    void addCaCertificates(const QList<QSslCertificate> &certificates) { m_tls.addCaCertificates(certificates); }
    TlsPolicy &tlsPolicy() { return m_tls; }

    // The name the page goes to first, beside remoteName.
    static QString temporaryName(const QString &remoteName);

private:
    enum class Step { Idle, Logon, PutTemporary, Move, PutTarget, DeleteTemporary };

    QNetworkRequest request(const QString &name) const;
    void send(Step step, const QByteArray &verb, const QString &name, QIODevice *body = nullptr,
              const QList<std::pair<QByteArray, QByteArray>> &headers = {});
    void onReadyRead();
    void onFinished();
    void onAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    void onSslErrors(const QList<QSslError> &errors);
    void onUploadProgress(qint64 sent, qint64 total);

    void answered(int status, const QString &statusLine);
    bool startPut(Step step, const QString &name);
    void transferEnded();
    void fail(int number, const QString &description);
    void dropReply();
    void close();

    void setConnectionState(ConnectionState state);
    void setProtocolState(ProtocolState state);
    template<typename Notice>
    void post(Notice notice)
    {
        // Notices reach the program on a later event-loop pass, never
        // inside the call that caused them.
        QMetaObject::invokeMethod(this, notice, Qt::QueuedConnection);
    }

    QNetworkAccessManager *m_manager = nullptr;
    TlsPolicy m_tls;
    QPointer<QNetworkReply> m_reply;
    QFile *m_file = nullptr;
    Step m_step = Step::Idle;
    qint64 m_bodyBytes = 0;
    bool m_credentialsGiven = false;
    QString m_tlsRefusal;

    DavTarget m_target;
    QString m_user;
    QString m_password;
    QString m_secret;
    QString m_localPath;
    QString m_remoteName;
    qint64 m_fileSize = 0;

    ConnectionState m_connectionState = ConnectionState::Disconnected;
    ProtocolState m_protocolState = ProtocolState::Base;
    bool m_busy = false;
    QString m_lastReply;
};
