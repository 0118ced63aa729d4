#pragma once

#include "core/ComponentTypes.h"
#include "core/HostSchemes.h"
#include "DeferredDelete.h"
#include "LineReader.h"
#include "TlsPolicy.h"

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QSslSocket>
#include <QString>
#include <QTimer>

// The control connection of a client that talks in command and reply
// lines (FTP, POP3): socket and TLS, bounded reply lines, commands, notices
// posted for a later event-loop pass, the logon's checks, QUIT with a grace
// period, the close. The client on top keeps its protocol: the reply it
// waits for, what a reply means, what to send next.
//
// Interface is the component implemented (FtpClient, PopClient). Both
// declare the same getters, calls and notices; a class has one QObject
// base only, so this one sits between the interface and the client.
template<typename Interface>
class LineProtocolClient : public Interface
{
public:
    // How long QUIT may wait for the server's answer before the connection
    // is simply closed.
    static constexpr int DefaultQuitGraceMs = 5000;

    ~LineProtocolClient() override;

    ConnectionState connectionState() const override { return m_connectionState; }
    ProtocolState protocolState() const override { return m_protocolState; }
    bool isBusy() const override { return m_busy; }
    QString lastReply() const override { return m_lastReply; }
    QString connectionStateText() const override;

    void setSecret(const QString &password) override;
    CallResult connectToHost(const QString &host) override;
    CallResult authenticate(const QString &user, const QString &password) override;
    void quit() override;

    // Certificates trusted in addition to the system's store.
    void addCaCertificates(const QList<QSslCertificate> &certificates) { m_tlsPolicy.addCaCertificates(certificates); }
    void setCaFile(const QString &path) override { m_tlsPolicy.setCaFile(path); }
    TlsPolicy &tlsPolicy() { return m_tlsPolicy; }

    void setQuitGraceMs(int milliseconds) { m_quitGraceMs = milliseconds; }

protected:
    // floodText is the error text for a server that sends more than a
    // reply's byte budget.
    LineProtocolClient(QObject *parent, quint16 defaultPort, const QList<HostScheme> &schemes, int maxLineLength,
                       const QString &floodText,
                       qint64 maxExchangeBytes = LineReader::DefaultMaxExchangeBytes);

    // A connection is being opened; the greeting is the first reply.
    virtual void beginSession() = 0;
    // A complete reply line, without its line end.
    virtual void lineReceived(const QByteArray &line) = 0;
    // The TLS handshake begun by startTls() has completed.
    virtual void tlsStarted() {}
    // True while the reply to a command is still awaited: no logon then.
    virtual bool isCommandPending() const = 0;
    // The logon's fields and state are checked and the password is kept:
    // the first command goes out.
    virtual void startLogon(const QString &user) = 0;
    // QUIT is about to go out, or the connection to close instead: stop
    // whatever the last command set going.
    virtual void abandonCommand() {}
    // The command that logs off.
    virtual QByteArray quitCommand() { return QByteArrayLiteral("QUIT"); }
    // The connection is closing: drop what the protocol holds.
    virtual void endSession() = 0;

    void sendLine(const QByteArray &command);
    // Switches the open connection to TLS; no reply line is read until
    // the handshake is done.
    void startTls();
    bool isQuitting() const { return m_quitting; }
    // The server answered QUIT: close our side, the disconnect ends it.
    void quitAnswered();

    // A reply line as the text shown, the password masked; kept as the
    // last reply.
    QString keepReply(const QByteArray &line);

    void setProtocolState(ProtocolState state);
    void setBusy(bool busy) { m_busy = busy; }
    void notifyError(int number, const QString &description);
    void failConnection(int number, const QString &description);
    void closeConnection();

    template<typename Notice>
    void post(Notice notice)
    {
        // Every notice reaches the program on a later event-loop pass, never
        // inside the call or socket callback that caused it, and in order.
        QMetaObject::invokeMethod(this, notice, Qt::QueuedConnection);
    }

    void setTlsProtocol(QSsl::SslProtocol protocol) { m_tlsProtocol = protocol; }
    // Certificate complaints of this or another of the client's sockets;
    // they explain the error that follows better than its own text does.
    void noteTlsErrors(const QList<QSslError> &errors);
    // The policy's verdict on the complaints about peer, a certificate of
    // this connection's server: true when it is accepted (pinned), else the
    // refusal is noted as above.
    bool judgeTlsErrors(const QList<QSslError> &errors, const QSslCertificate &peer);
    QString pendingTlsError() const { return m_pendingTlsError; }

    QTcpSocket *controlSocket() const { return m_socket.get(); }
    // The control socket when the connection uses TLS, else null: a plain
    // connection is a QTcpSocket, which spares it the TLS library's start.
    QSslSocket *controlTlsSocket() const { return m_tlsSocket; }
    QString hostName() const { return m_host; }
    TlsMode tlsMode() const { return m_tls; }
    QString password() const { return m_password; }

private:
    void setConnectionState(ConnectionState state);
    void onSocketStateChanged(QAbstractSocket::SocketState state);
    void onReadyRead();
    void onEncrypted();
    void onTlsErrors(const QList<QSslError> &errors);
    void onError(QAbstractSocket::SocketError error);
    void onDisconnected();

    const quint16 m_defaultPort;
    const QList<HostScheme> m_schemes;
    const QString m_floodText;
    TlsPolicy m_tlsPolicy;
    QSsl::SslProtocol m_tlsProtocol = QSsl::SecureProtocols;
    DeferredPtr<QTcpSocket> m_socket;
    QSslSocket *m_tlsSocket = nullptr; // m_socket, when TLS is used
    LineReader m_reader;
    QTimer m_quitTimer;
    int m_quitGraceMs = DefaultQuitGraceMs;

    ConnectionState m_connectionState = ConnectionState::Disconnected;
    ProtocolState m_protocolState = ProtocolState::Base;
    bool m_busy = false;
    bool m_startingTls = false;
    bool m_quitting = false;
    QString m_lastReply;

    QString m_host;
    quint16 m_port = 0;
    TlsMode m_tls = TlsMode::None;
    QString m_pendingTlsError;
    QString m_password; // for PASS, and to mask it in reply texts
    QString m_secret;   // set for the next connection, masked from its greeting on
};
