#include "QtImapIdleConnection.h"

#include "QtImapClient.h"

QtImapIdleConnection::QtImapIdleConnection(QObject *parent)
    : MailIdleConnection(parent)
    , m_client(new QtImapClient(this))
{
    m_client->setIdleMode(true);
    m_client->setQuitGraceMs(CloseGraceMs);
    connect(m_client, &PopClient::protocolStateChanged, this, &QtImapIdleConnection::onProtocolState);
    connect(m_client, &PopClient::stateChanged, this, &QtImapIdleConnection::onConnectionState);
    connect(m_client, &PopClient::error, this, [this](int, const QString &description) {
        m_reason = description;
        // A refused log-on or SELECT leaves the connection open: it ends here.
        if (!m_closing)
            m_client->quit();
    });
    connect(m_client, &QtImapClient::idleStarted, this, &MailIdleConnection::idling);
    connect(m_client, &QtImapClient::mailArrived, this, &MailIdleConnection::mailArrived);
    connect(m_client, &QtImapClient::idleUnsupported, this, [this] {
        m_unsupported = true;
        m_reason = QStringLiteral("Server offers no IDLE");
        m_client->quit();
    });
}

QtImapIdleConnection::~QtImapIdleConnection() = default;

void QtImapIdleConnection::open(const QString &hostField, const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
    m_reason.clear();
    m_closing = false;
    m_unsupported = false;
    m_client->setSecret(password);
    const CallResult result = m_client->connectToHost(hostField);
    if (!result) {
        m_password.clear();
        const QString reason = result.description;
        QMetaObject::invokeMethod(this, [this, reason] { emit ended(false, reason); }, Qt::QueuedConnection);
    }
}

void QtImapIdleConnection::renew()
{
    m_client->renewIdle();
}

void QtImapIdleConnection::close()
{
    m_closing = true;
    m_password.clear();
    if (m_client->isIdle()) {
        QMetaObject::invokeMethod(this, &MailIdleConnection::closed, Qt::QueuedConnection);
        return;
    }
    m_client->quit();
}

void QtImapIdleConnection::onProtocolState(int state)
{
    if (state != int(ProtocolState::Authorization) || m_closing)
        return;
    const CallResult result = m_client->authenticate(m_user, m_password);
    m_password.clear();
    if (!result) {
        m_reason = result.description;
        m_client->quit();
    }
}

void QtImapIdleConnection::onConnectionState(int state)
{
    if (state != int(ConnectionState::Disconnected))
        return;
    if (m_closing) {
        emit closed();
        return;
    }
    emit ended(!m_unsupported, m_reason.isEmpty() ? QStringLiteral("Connection closed") : m_reason);
}
