#pragma once

// FTP client, RFC 959, with passive mode per RFC 2428 (EPSV) and FTP over
// TLS per RFC 4217 (explicit: AUTH TLS, PBSZ 0, PROT P; implicit: port 990).

#include "core/FtpClient.h"
#include "FtpDataConnection.h"
#include "FtpReply.h"
#include "LineProtocolClient.h"
#include "DeferredDelete.h"

#include <QSslSocket>

class QtFtpClient : public LineProtocolClient<FtpClient>
{
    Q_OBJECT
public:
    explicit QtFtpClient(QObject *parent = nullptr);
    ~QtFtpClient() override;

    CallResult putFile(const QString &localPath, const QString &remoteName) override;
    void cancel() override;

    // The account sent when a server asks for one (332) during logon.
    void setAccount(const QString &account) { m_account = account; }

    static QList<HostScheme> schemes();

private:
    // The reply the client waits for; each command sent names the next one.
    enum class Step {
        Idle,
        Greeting,
        AuthTls,
        TlsHandshake,
        Pbsz,
        Prot,
        User,
        Pass,
        Acct,
        Type,
        Epsv,
        Pasv,
        DataConnect,
        Stor,
        Transfer,
    };

    void beginSession() override;
    void lineReceived(const QByteArray &line) override;
    void tlsStarted() override;
    bool isCommandPending() const override { return m_step != Step::Idle; }
    void startLogon(const QString &user) override;
    void abandonCommand() override;
    void endSession() override;

    void send(const QByteArray &command, Step next);
    void handleReply(const FtpReply &reply);
    void handleGreeting(const FtpReply &reply, const QString &text);
    void handleLogonReply(const FtpReply &reply, const QString &text);
    void handleTransferReply(const FtpReply &reply, const QString &text);

    void sendAccount();
    void enterAuthorization();
    void loggedOn();
    void commandFailed(int number, const QString &description);

    // The data connection's reports, taken up by the control steps.
    void openDataConnection(quint16 port);
    void onDataConnected();
    void onDataProgress(qint64 bytesSent);
    void onDataFinished();
    void onDataClosedEarly();
    void onDataSocketFailed(QAbstractSocket::SocketError error, const QString &text);
    void maybeFinishTransfer();
    void transferFailed(int number, const QString &description);
    void dropTransfer();

    // The upload under way, from putFile() to its end.
    DeferredPtr<FtpDataConnection> m_data;
    FtpReplyAssembler m_assembler;
    Step m_step = Step::Idle;
    QString m_account;

    QString m_remoteName;
    bool m_dataClosed = false;
    bool m_transferReplied = false;
};
