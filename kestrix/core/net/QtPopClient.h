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
    void setWantSenders(bool want, int lastCount = 0) override
    {
        m_wantSenders = want;
        m_lastCount = lastCount;
    }
    QList<MailHeader> senders() const override { return m_senders; }
    // The most of a header kept for who wrote; the rest is read and dropped.
    static constexpr int MaxHeaderBytes = 16 * 1024;

    static QList<HostScheme> schemes();

private:
    enum class Step { Idle, Greeting, Stls, TlsHandshake, User, Pass, Stat, Top, TopLines };

    void beginSession() override;
    void lineReceived(const QByteArray &line) override;
    void tlsStarted() override;
    bool isCommandPending() const override { return m_step != Step::Idle; }
    void startLogon(const QString &user) override;
    void endSession() override;

    void send(const QByteArray &command, Step next);
    void commandFailed(const QString &description);
    void countReady();
    void headerLine(const QByteArray &line);

    int m_messageCount = 0;
    bool m_wantSenders = false;
    int m_lastCount = 0;
    QByteArray m_header;
    QByteArray m_statLine; // STAT's answer, shown with the count after TOP
    QList<MailHeader> m_senders;
    Step m_step = Step::Idle;
};
