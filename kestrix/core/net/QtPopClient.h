#pragma once

// POP3 client, RFC 1939 (USER, PASS, STAT, QUIT), with POP3 over TLS on
// its own port (RFC 8314, port 995) for "pop3s://" and the upgrade of a
// plain connection by STLS (RFC 2595) for "pop3es://". A server that
// refuses STLS ends the connection: nothing is sent in the clear instead.

#include "core/PopClient.h"
#include "LineProtocolClient.h"

class QtPopClient : public LineProtocolClient<PopClient>
{
    Q_OBJECT
public:
    // RFC 1939 allows 512 octets in a response line; some servers run a
    // little over, so the bound is looser than that but still small.
    static constexpr int MaxLineLength = 1024;

    explicit QtPopClient(QObject *parent = nullptr);

    int messageCount() const override { return m_messageCount; }

    static QList<HostScheme> schemes();

private:
    enum class Step { Idle, Greeting, Stls, TlsHandshake, User, Pass, Stat };

    void beginSession() override;
    void lineReceived(const QByteArray &line) override;
    void tlsStarted() override;
    bool isCommandPending() const override { return m_step != Step::Idle; }
    void startLogon(const QString &user) override;
    void endSession() override;

    void send(const QByteArray &command, Step next);
    void commandFailed(const QString &description);

    int m_messageCount = 0;
    Step m_step = Step::Idle;
};
