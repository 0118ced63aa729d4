#pragma once

// FTP client, RFC 959, with passive mode per RFC 2428 (EPSV) and FTP over
// TLS per RFC 4217 (explicit: AUTH TLS, PBSZ 0, PROT P; implicit: port 990).

#include "core/FtpClient.h"
#include "FtpReply.h"
#include "HostSpec.h"
#include "LineReader.h"
#include "TlsPolicy.h"
#include "DeferredDelete.h"

#include <QFile>
#include <QSslSocket>
#include <QTimer>

class QtFtpClient : public FtpClient
{
    Q_OBJECT
public:
    // How long QUIT may wait for the server's answer before the connection
    // is simply closed.
    static constexpr int DefaultQuitGraceMs = 5000;

    explicit QtFtpClient(QObject *parent = nullptr);
    ~QtFtpClient() override;

    ConnectionState connectionState() const override { return m_connectionState; }
    ProtocolState protocolState() const override { return m_protocolState; }
    bool isBusy() const override { return m_busy; }
    QString lastReply() const override { return m_lastReply; }
    QString connectionStateText() const override;

    CallResult connectToHost(const QString &host) override;
    CallResult authenticate(const QString &user, const QString &password) override;
    CallResult putFile(const QString &localPath, const QString &remoteName) override;
    void quit() override;
    void cancel() override;

    // Certificates trusted in addition to the system's store.
    void addCaCertificates(const QList<QSslCertificate> &certificates) { m_tlsPolicy.addCaCertificates(certificates); }
    // The account sent when a server asks for one (332) during logon.
    void setAccount(const QString &account) { m_account = account; }

    void setQuitGraceMs(int milliseconds) { m_quitGraceMs = milliseconds; }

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
        Quit,
    };

    void send(const QByteArray &command, Step next);
    void onControlStateChanged(QAbstractSocket::SocketState state);
    void onControlReadyRead();
    void onControlEncrypted();
    void onControlError(QAbstractSocket::SocketError error);
    void onControlDisconnected();
    void handleReply(const FtpReply &reply);
    void handleGreeting(const FtpReply &reply, const QString &text);
    void handleLogonReply(const FtpReply &reply, const QString &text);
    void handleTransferReply(const FtpReply &reply, const QString &text);

    void sendAccount();
    void enterAuthorization();
    void loggedOn();
    void commandFailed(int number, const QString &description);

    void openDataConnection(quint16 port);
    void onDataConnected();
    void onDataError(QAbstractSocket::SocketError error);
    void onDataDisconnected();
    void startWriting();
    void fillDataSocket();
    void onDataBytesWritten(qint64 bytes);
    void maybeFinishTransfer();
    void transferFailed(int number, const QString &description);
    void dropTransfer();

    void failConnection(int number, const QString &description);
    void closeConnection();
    void setConnectionState(ConnectionState state);
    void setProtocolState(ProtocolState state);
    void setBusy(bool busy) { m_busy = busy; }
    void notifyError(int number, const QString &description);
    template<typename Notice>
    void post(Notice notice);

    TlsPolicy m_tlsPolicy;
    DeferredPtr<QSslSocket> m_control;
    DeferredPtr<QSslSocket> m_data;
    LineReader m_reader;
    FtpReplyAssembler m_assembler;
    QTimer m_quitTimer;
    int m_quitGraceMs = DefaultQuitGraceMs;

    ConnectionState m_connectionState = ConnectionState::Disconnected;
    ProtocolState m_protocolState = ProtocolState::Base;
    bool m_busy = false;
    QString m_lastReply;
    Step m_step = Step::Idle;

    QString m_host;
    TlsMode m_tls = TlsMode::None;
    QString m_pendingTlsError;
    QString m_password; // kept only to mask it in reply texts
    QString m_account;

    QFile m_file;
    QString m_remoteName;
    qint64 m_bytesSent = 0;
    bool m_dataClosed = false;
    bool m_transferReplied = false;
};
