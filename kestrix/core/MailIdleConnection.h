#pragma once

#include <QObject>
#include <QString>

// A mailbox's second connection, which only waits for the server to say
// that mail came in (IMAP IDLE). It is no part of a visit: the check's
// component stays free while it waits.
class MailIdleConnection : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~MailIdleConnection() override = default;

    // Connects, logs on and starts waiting; the password is masked in
    // every text of the connection.
    virtual void open(const QString &hostField, const QString &user, const QString &password) = 0;
    // Starts the wait afresh on the same connection.
    virtual void renew() = 0;
    // Logs off and closes; closed() follows, and no other notice.
    virtual void close() = 0;

signals:
    // The server has taken the wait.
    void idling();
    void mailArrived();
    // The connection ended without close(): retry false when the server
    // cannot wait this way at all.
    void ended(bool retry, const QString &reason);
    // The connection asked to close has closed.
    void closed();
};
