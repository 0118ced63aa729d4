#pragma once

// IMAP4rev1/rev2 client (RFC 3501, RFC 9051) for a mail check: CAPABILITY,
// STARTTLS for "imapes://" (a server that refuses it ends the connection:
// nothing is sent in the clear instead), TLS from the first byte for
// "imaps://", LOGIN, then STATUS of the folder and, when mail arrived
// since the mark it was given, UID SEARCH UNSEEN over the new UIDs. The
// folder follows the host ("imaps://host/INBOX"; INBOX when none is
// given).
//
// In idle mode the connection instead SELECTs the folder and waits in
// IDLE (RFC 2177), saying when the server reports new messages.

#include "core/PopClient.h"
#include "ImapReply.h"
#include "LineProtocolClient.h"

#include <QStringList>

class QtImapClient : public LineProtocolClient<PopClient>
{
    Q_OBJECT
public:
    // A response line carries at most a capability list or a search
    // result; long enough for tens of thousands of UIDs, small beside
    // the memory a flood would take.
    static constexpr int MaxLineLength = 64 * 1024;
    // What one command's answer, untagged responses included, may bring.
    static constexpr qint64 MaxExchangeBytes = 1024 * 1024;

    explicit QtImapClient(QObject *parent = nullptr);

    static QList<HostScheme> schemes();
    static QString defaultFolder() { return QStringLiteral("INBOX"); }
    // The host field split into the host part and the folder after it.
    static QString hostPart(const QString &hostField);
    static QString folderPart(const QString &hostField);

    int messageCount() const override { return m_messageCount; }
    void setLastMark(const MailMark &mark) override { m_lastMark = mark; }
    void setWantSenders(bool want, int lastCount = 0) override
    {
        static_cast<void>(lastCount); // news by UID, not by the count
        m_wantSenders = want;
    }
    QList<MailHeader> senders() const override { return m_news ? m_news->newest : QList<MailHeader>{}; }
    // How many of the new messages get their sender read.
    static constexpr int MaxSenders = 3;
    std::optional<MailNews> news() const override { return m_news; }

    CallResult connectToHost(const QString &host) override;

    // Idle mode: set before the connect; the log-on is followed by SELECT
    // and IDLE instead of the count.
    void setIdleMode(bool idle) { m_idleMode = idle; }
    bool isIdling() const { return m_step == Step::Idling; }
    // Ends the IDLE command under way and starts a fresh one: servers drop
    // an IDLE that lasts longer than about half an hour.
    void renewIdle();
    QList<QByteArray> serverCapabilities() const { return m_capabilities; }

signals:
    // The connection waits in IDLE.
    void idleStarted();
    // The server has reported messages added to the folder while idling.
    void mailArrived();
    // The server offers no IDLE: the idle connection ends for good.
    void idleUnsupported();

private:
    enum class Step {
        Idle,
        Greeting,
        StartTls,
        TlsHandshake,
        Capability,
        Login,
        Status,
        Examine,
        Search,
        Fetch,
        Select,
        IdleStart,
        Idling,
        IdleDone,
        Logout,
    };

    void beginSession() override;
    void lineReceived(const QByteArray &line) override;
    void tlsStarted() override;
    bool isCommandPending() const override { return m_step != Step::Idle; }
    void startLogon(const QString &user) override;
    QByteArray quitCommand() override;
    void endSession() override;

    void responseReceived(const ImapReply::Response &response);
    void untaggedReceived(const ImapReply::Response &response);
    void completed(const ImapReply::Response &response, const QString &text);
    // tail follows the arguments as it is.
    void send(Step next, const QByteArray &command, const QList<QByteArray> &arguments = {},
              const QByteArray &tail = {});
    void sendNextPiece();
    void commandFailed(const QString &description);
    void statusRead();
    void countReady(int newMessages);
    QByteArray folderArgument() const { return m_folder.toUtf8(); }

    ImapReply::Assembler m_assembler;
    Step m_step = Step::Idle;
    int m_tagNumber = 0;
    QByteArray m_tag;
    // A command with literals goes out a piece at a time, each after the
    // server's "+" continuation.
    QList<QByteArray> m_pieces;
    QString m_folder;
    bool m_idleMode = false;
    bool m_wantSenders = false;
    QList<std::pair<quint32, MailHeader>> m_fetched;
    bool m_renewWanted = false;
    QList<QByteArray> m_capabilities;
    std::optional<ImapReply::FolderStatus> m_status;
    std::optional<QList<quint32>> m_found;
    MailMark m_lastMark;
    std::optional<MailNews> m_news;
    int m_messageCount = 0;
};
