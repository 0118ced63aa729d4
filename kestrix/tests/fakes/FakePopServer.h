#pragma once

#include "FakeComponents.h"

#include "core/Scheduler.h"

#include <QHash>

#include <memory>

// POP3 servers behind a FakePopClient, one script per host. The client
// takes its states and sends its notices in the order the real component
// does: Resolving within the connect call, then Connected, the greeting and
// Authorization; a logon brings Transaction, then the count; quit goes
// through Closing to Disconnected and Base.
class FakePopServer
{
public:
    enum class Behaviour {
        Answers,      // greets, accepts the logon, tells the count
        Silent,       // the connection is never made: no notice ever comes
        RefusesLogon, // greets, then answers the logon with -ERR and an error notice
    };

    struct Mailbox
    {
        int messages = 0;
        Behaviour behaviour = Behaviour::Answers;
        // How long the answer to QUIT takes; 0: on the next pass.
        int quitDelayMs = 0;
    };

    FakePopServer(FakePopClient &client, Scheduler &scheduler)
        : m_client(client), m_scheduler(scheduler)
    {
        m_client.server = [this](const QString &call) { return answer(call); };
        m_quitTimer = m_scheduler.createTimer([this] {
            m_quitTimer->stop();
            closed();
        });
    }
    ~FakePopServer() { m_client.server = nullptr; }

    // Scripts by host name; a host without one is not found.
    QHash<QString, Mailbox> hosts;
    // Hosts in the order they were connected to.
    QStringList connections;

private:
    CallResult answer(const QString &call)
    {
        if (call.startsWith(QLatin1String("connect ")))
            return connect(call.mid(8));
        if (call.startsWith(QLatin1String("authenticate ")))
            return logon();
        quit();
        return CallResult::success();
    }

    CallResult connect(const QString &host)
    {
        if (m_client.connState != ConnectionState::Disconnected)
            return CallResult::failure(ComponentError::WrongState, QStringLiteral("A connection is already open"));
        if (!hosts.contains(host))
            return CallResult::failure(ComponentError::HostNotFound, QStringLiteral("Host not found"));
        connections << host;
        ++m_connection;
        m_mailbox = hosts.value(host);
        m_client.count = 0;
        m_client.reply.clear(); // a new connection has heard nothing yet
        setState(ConnectionState::Resolving, QStringLiteral("Resolving host"));
        if (m_mailbox.behaviour == Behaviour::Silent)
            return CallResult::success();
        later([this] {
            m_client.connState = ConnectionState::Connected;
            m_client.stateText = QStringLiteral("Connected");
            emit m_client.stateChanged(int(ConnectionState::Connected));
        });
        later([this] {
            m_client.reply = QStringLiteral("+OK Dovecot ready.");
            m_client.protoState = ProtocolState::Authorization;
            emit m_client.protocolStateChanged(int(ProtocolState::Authorization));
        });
        return CallResult::success();
    }

    CallResult logon()
    {
        if (m_client.connState != ConnectionState::Connected || m_client.protoState != ProtocolState::Authorization
            || m_client.busy)
            return CallResult::failure(ComponentError::WrongState, QStringLiteral("Not waiting for a logon"));
        m_client.busy = true;
        if (m_mailbox.behaviour == Behaviour::RefusesLogon) {
            later([this] {
                m_client.busy = false;
                m_client.reply = QStringLiteral("-ERR [AUTH] Authentication failed.");
                emit m_client.error(ComponentError::ServerRefused, m_client.reply);
            });
            return CallResult::success();
        }
        later([this] {
            m_client.reply = QStringLiteral("+OK Logged in.");
            m_client.protoState = ProtocolState::Transaction;
            emit m_client.protocolStateChanged(int(ProtocolState::Transaction));
        });
        const int messages = m_mailbox.messages;
        later([this, messages] {
            m_client.busy = false;
            m_client.reply = QStringLiteral("+OK %1 %2").arg(messages).arg(messages * 300);
            m_client.count = messages;
            emit m_client.messageCountReady();
        });
        return CallResult::success();
    }

    void quit()
    {
        switch (m_client.connState) {
        case ConnectionState::Disconnected:
            m_client.protoState = ProtocolState::Base;
            return;
        case ConnectionState::Closing:
            return;
        case ConnectionState::Connected:
            if (m_client.protoState != ProtocolState::Base) {
                // Says goodbye and waits for the answer.
                m_client.busy = true;
                setState(ConnectionState::Closing, QStringLiteral("Disconnecting"));
                if (m_mailbox.quitDelayMs > 0)
                    m_quitTimer->restart(m_mailbox.quitDelayMs);
                else
                    later([this] { closed(); });
                return;
            }
            break;
        default:
            break;
        }
        // Nobody to say goodbye to: the connection is dropped at once, and
        // nothing more comes of it.
        ++m_connection;
        m_client.busy = false;
        setState(ConnectionState::Disconnected, QStringLiteral("Disconnected"));
        setProtocolState(ProtocolState::Base);
    }

    void closed()
    {
        ++m_connection;
        m_client.reply = QStringLiteral("+OK Logging out.");
        m_client.busy = false;
        setState(ConnectionState::Disconnected, QStringLiteral("Disconnected"));
        setProtocolState(ProtocolState::Base);
    }

    // A state the component takes at once, with its notice to follow.
    void setState(ConnectionState s, const QString &text)
    {
        m_client.connState = s;
        m_client.stateText = text;
        m_scheduler.post([this, s] { emit m_client.stateChanged(int(s)); });
    }
    void setProtocolState(ProtocolState s)
    {
        if (m_client.protoState == s)
            return;
        m_client.protoState = s;
        m_scheduler.post([this, s] { emit m_client.protocolStateChanged(int(s)); });
    }
    // What the connection under way does on a later pass.
    void later(std::function<void()> step)
    {
        const quint64 connection = m_connection;
        m_scheduler.post([this, connection, step = std::move(step)] {
            if (connection == m_connection)
                step();
        });
    }

    FakePopClient &m_client;
    Scheduler &m_scheduler;
    std::unique_ptr<Timer> m_quitTimer;
    Mailbox m_mailbox;
    quint64 m_connection = 0;
};
