#pragma once

// The mail check's one component, with a POP3 and an IMAP client behind
// it: the scheme of the host field of each connect picks the one that
// serves that connection, and only its notices come through.

#include "core/PopClient.h"

class QtImapClient;
class QtPopClient;

class MailClientByScheme : public PopClient
{
    Q_OBJECT
public:
    explicit MailClientByScheme(QObject *parent = nullptr);
    ~MailClientByScheme() override;

    ConnectionState connectionState() const override { return m_current->connectionState(); }
    ProtocolState protocolState() const override { return m_current->protocolState(); }
    bool isBusy() const override { return m_current->isBusy(); }
    QString lastReply() const override { return m_current->lastReply(); }
    QString connectionStateText() const override { return m_current->connectionStateText(); }
    int messageCount() const override { return m_current->messageCount(); }

    CallResult connectToHost(const QString &host) override;
    void setSecret(const QString &password) override { m_secret = password; }
    CallResult authenticate(const QString &user, const QString &password) override;
    void quit() override;
    void setLastMark(const MailMark &mark) override { m_mark = mark; }
    void setWantSenders(bool want, int lastCount = 0) override
    {
        m_wantSenders = want;
        m_lastCount = lastCount;
    }
    QList<MailHeader> senders() const override { return m_current->senders(); }
    std::optional<MailNews> news() const override { return m_current->news(); }

    QtPopClient &pop() { return *m_pop; }
    QtImapClient &imap() { return *m_imap; }

private:
    void forward(PopClient *client);

    QtPopClient *m_pop;
    QtImapClient *m_imap;
    PopClient *m_current;
    QString m_secret;
    MailMark m_mark;
    bool m_wantSenders = false;
    int m_lastCount = 0;
};
