#pragma once

#include "core/MailIdleConnection.h"

class QtImapClient;

// The idle connection on an IMAP client in idle mode: log-on, SELECT,
// IDLE, and the client's notices told as the connection's.
class QtImapIdleConnection : public MailIdleConnection
{
    Q_OBJECT
public:
    // How long LOGOUT may wait when the connection is closed: the exit
    // waits for it.
    static constexpr int CloseGraceMs = 1000;

    explicit QtImapIdleConnection(QObject *parent = nullptr);
    ~QtImapIdleConnection() override;

    void open(const QString &hostField, const QString &user, const QString &password) override;
    void renew() override;
    void close() override;

    QtImapClient &client() { return *m_client; }

private:
    void onProtocolState(int state);
    void onConnectionState(int state);

    QtImapClient *m_client;
    QString m_user;
    QString m_password;
    QString m_reason;
    bool m_closing = false;
    bool m_unsupported = false;
};
