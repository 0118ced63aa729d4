#pragma once

#include "ComponentTypes.h"
#include "MailMark.h"

#include <QObject>

#include <optional>

// The POP3 client component. After the greeting it moves itself to
// Authorization and says so; after a successful logon it reads the message
// count and raises messageCountReady without being asked.
class PopClient : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~PopClient() override = default;

    virtual ConnectionState connectionState() const = 0;
    virtual ProtocolState protocolState() const = 0;
    virtual bool isBusy() const = 0;
    virtual QString lastReply() const = 0;
    virtual QString connectionStateText() const = 0;
    // Valid when messageCountReady arrives.
    virtual int messageCount() const = 0;

    bool isIdle() const
    {
        return connectionState() == ConnectionState::Disconnected && protocolState() == ProtocolState::Base;
    }

    // host as for FtpClient, with "pop3s://" selecting TLS.
    virtual CallResult connectToHost(const QString &host) = 0;
    // The password of the log-on to come, masked in every reply and error
    // text of the connection from its first byte on (a greeting may echo
    // it). Set before connectToHost; the connection's end forgets it.
    virtual void setSecret(const QString &password) = 0;
    // A PEM file of CA certificates the TLS connections to come trust
    // beside the system's store (the link's or mailbox's own CA); empty for
    // none. A component without TLS has nothing to do with it.
    virtual void setCaFile(const QString &path) { Q_UNUSED(path) }
    virtual CallResult authenticate(const QString &user, const QString &password) = 0;
    // Logs off and closes; ends in state 6 and Base. Errors are not reported.
    virtual void quit() = 0;

    // A client that reads a folder by UID (IMAP) is told before the connect
    // where the folder stood last time, and says with messageCountReady
    // what is new since then. POP3 has neither: its news is by the count.
    virtual void setLastMark(const MailMark &mark) { static_cast<void>(mark); }
    virtual std::optional<MailNews> news() const { return std::nullopt; }
    // Whether the visit is to read who wrote the new mail (for a desktop
    // notification), set before the connect. lastCount is the count the
    // last visit read: POP3 reads the newest message's header only when
    // the count rose above it.
    virtual void setWantSenders(bool want, int lastCount = 0)
    {
        static_cast<void>(want);
        static_cast<void>(lastCount);
    }
    // Who wrote the newest new mail, newest first; valid with
    // messageCountReady, empty unless asked for.
    virtual QList<MailHeader> senders() const { return {}; }

signals:
    void error(int number, const QString &description);
    // The connection state has changed to state (a ConnectionState).
    void stateChanged(int state);
    void protocolStateChanged(int state);
    void messageCountReady();
};
