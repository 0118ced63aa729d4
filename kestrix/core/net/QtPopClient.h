#pragma once

// POP3 client, RFC 1939 (USER, PASS, STAT, QUIT), with POP3 over TLS on
// its own port (RFC 8314, port 995) for "pop3s://".

#include "core/PopClient.h"
#include "DeferredDelete.h"
#include "HostSpec.h"
#include "LineReader.h"
#include "TlsPolicy.h"

#include <QSslSocket>
#include <QTimer>

class QtPopClient : public PopClient
{
    Q_OBJECT
public:
    // How long QUIT may wait for the server's answer before the connection
    // is simply closed.
    static constexpr int DefaultQuitGraceMs = 5000;
    // RFC 1939 allows 512 octets in a response line; some servers run a
    // little over, so the bound is looser than that but still small.
    static constexpr int MaxLineLength = 1024;

    explicit QtPopClient(QObject *parent = nullptr);
    ~QtPopClient() override;

    ConnectionState connectionState() const override { return m_connectionState; }
    ProtocolState protocolState() const override { return m_protocolState; }
    bool isBusy() const override { return m_busy; }
    QString lastReply() const override { return m_lastReply; }
    QString connectionStateText() const override;
    int messageCount() const override { return m_messageCount; }

    CallResult connectToHost(const QString &host) override;
    CallResult authenticate(const QString &user, const QString &password) override;
    void quit() override;

    void addCaCertificates(const QList<QSslCertificate> &certificates) { m_tlsPolicy.addCaCertificates(certificates); }

    void setQuitGraceMs(int milliseconds) { m_quitGraceMs = milliseconds; }

    static QList<HostScheme> schemes();

private:
    enum class Step { Idle, Greeting, User, Pass, Stat, Quit };

    void send(const QByteArray &command, Step next);
    void onStateChanged(QAbstractSocket::SocketState state);
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void handleLine(const QByteArray &line);
    void commandFailed(const QString &description);
    void failConnection(int number, const QString &description);
    void closeConnection();
    void setConnectionState(ConnectionState state);
    void setProtocolState(ProtocolState state);
    void notifyError(int number, const QString &description);
    template<typename Notice>
    void post(Notice notice);

    TlsPolicy m_tlsPolicy;
    DeferredPtr<QSslSocket> m_socket;
    LineReader m_reader{MaxLineLength};
    QTimer m_quitTimer;
    int m_quitGraceMs = DefaultQuitGraceMs;

    ConnectionState m_connectionState = ConnectionState::Disconnected;
    ProtocolState m_protocolState = ProtocolState::Base;
    bool m_busy = false;
    QString m_lastReply;
    int m_messageCount = 0;
    Step m_step = Step::Idle;
    QString m_pendingTlsError;
    QString m_password; // kept only to mask it in reply texts
};
