/*
 * Serves the mail check through one PopClient that hands its calls to a POP3 or an IMAP client.
 * Both clients live as long as this object; m_current decides which one is called and whose
 * notices are passed on. The setters for the secret, the mark and the senders wish only store
 * their values, so they have to be called before connectToHost(), which picks the client and hands
 * them over.
 */
#include "MailClientByScheme.h"

#include "QtImapClient.h"
#include "QtPopClient.h"

#include "core/HostSchemes.h"

#include <utility>

MailClientByScheme::MailClientByScheme(QObject *parent)
    : PopClient(parent)
    , m_pop(new QtPopClient(this))
    , m_imap(new QtImapClient(this))
    , m_current(m_pop)
{
    forward(m_pop);
    forward(m_imap);
}

MailClientByScheme::~MailClientByScheme() = default;

void MailClientByScheme::forward(PopClient *client)
{
    // A client that still lets go of its last connection while the other
    // serves the check is no longer heard.
    connect(client, &PopClient::error, this, [this, client](int number, const QString &description) {
        if (client == m_current)
            emit error(number, description);
    });
    connect(client, &PopClient::stateChanged, this, [this, client](int state) {
        if (client == m_current)
            emit stateChanged(state);
    });
    connect(client, &PopClient::protocolStateChanged, this, [this, client](int state) {
        if (client == m_current)
            emit protocolStateChanged(state);
    });
    connect(client, &PopClient::messageCountReady, this, [this, client] {
        if (client == m_current)
            emit messageCountReady();
    });
}

CallResult MailClientByScheme::connectToHost(const QString &host)
{
    PopClient *wanted = HostSchemes::isImap(host) ? static_cast<PopClient *>(m_imap) : m_pop;
    // Without an idle current client there is no switch: with a POP3 connection still open and an
    // IMAP host, m_current stays m_pop and the check below answers WrongState.
    if (wanted != m_current && m_current->isIdle())
        m_current = wanted;
    // What was set for this connection is used by it alone.
    const QString secret = std::exchange(m_secret, QString());
    // Taken before the refusal below, so a refused connect uses these values up too.
    const MailMark mark = std::exchange(m_mark, MailMark());
    const bool wantSenders = std::exchange(m_wantSenders, false);
    if (wanted != m_current)
        return CallResult::failure(ComponentError::WrongState, QStringLiteral("A connection is already open"));
    m_current->setSecret(secret);
    m_current->setLastMark(mark);
    m_current->setWantSenders(wantSenders, m_lastCount);
    return m_current->connectToHost(host);
}

CallResult MailClientByScheme::authenticate(const QString &user, const QString &password)
{
    return m_current->authenticate(user, password);
}

void MailClientByScheme::quit()
{
    m_current->quit();
}
