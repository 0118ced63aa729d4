#pragma once

#include "FakeAddressWatcher.h"

#include "core/DnsNameClient.h"
#include "core/FtpClient.h"
#include "core/MailIdleConnection.h"
#include "core/PopClient.h"
#include "core/Scheduler.h"
#include "core/TcpClient.h"
#include "tracker/Tracker.h"

#include <QFile>
#include <QPointer>
#include <QStringList>

#include <utility>

// Scriptable stand-ins for the Internet client components. Calls are
// recorded in calls; states are plain fields the test sets; notices are
// delivered through the scheduler, never inside the call, as the real
// components do.

// What the fake FTP and POP3 clients share: the states the test sets, the
// calls recorded, and notices posted through the scheduler.
template <class Component>
class FakeLineClient : public Component
{
public:
    explicit FakeLineClient(Scheduler &scheduler) : m_scheduler(scheduler) {}

    ConnectionState connState = ConnectionState::Disconnected;
    ProtocolState protoState = ProtocolState::Base;
    bool busy = false;
    QString reply;
    QString stateText = QStringLiteral("Disconnected");
    QStringList calls;
    CallResult connectResult;
    CallResult authenticateResult;
    QStringList passwords; // each authenticate's, in order
    // The secret set for the next connection, and the one the last
    // connection was opened with.
    QString secret;
    QString secretAtConnect;

    void setSecret(const QString &password) override { secret = password; }
    ConnectionState connectionState() const override { return connState; }
    ProtocolState protocolState() const override { return protoState; }
    bool isBusy() const override { return busy; }
    QString lastReply() const override { return reply; }
    QString connectionStateText() const override { return stateText; }

    // Notices, delivered on the scheduler's next pass.
    void postState(ConnectionState s, const QString &text)
    {
        m_scheduler.post([this, s, text] {
            connState = s;
            stateText = text;
            emit this->stateChanged(int(s));
        });
    }
    void postProtocolState(ProtocolState s)
    {
        m_scheduler.post([this, s] {
            protoState = s;
            emit this->protocolStateChanged(int(s));
        });
    }
    void postError(int number, const QString &description)
    {
        m_scheduler.post([this, number, description] { emit this->error(number, description); });
    }

protected:
    Scheduler &m_scheduler;
};

class FakeFtpClient final : public FakeLineClient<FtpClient>
{
    Q_OBJECT
public:
    // How the scripted server behind the fake answers one connection.
    enum class Server {
        Scripted,     // nothing happens by itself; the test posts notices
        Answers,      // greets, accepts the logon and every upload
        Silent,       // the connection is never made: no notice ever comes
        RefusesLogon, // greets, then answers the logon with an error notice
        Hangs,        // greets and logs on, but an upload never ends
    };

    using FakeLineClient::FakeLineClient;

    CallResult putResult;
    // One entry per connection, used in turn; the last one stays.
    QList<Server> servers{Server::Scripted};
    // What each upload sent: remote name and the local file's bytes.
    QList<QPair<QString, QByteArray>> uploads;

    CallResult connectToHost(const QString &host) override
    {
        calls << QStringLiteral("connect ") + host;
        secretAtConnect = std::exchange(secret, QString());
        if (!connectResult)
            return connectResult;
        reply.clear(); // a new connection has heard nothing yet
        m_server = servers.size() > 1 ? servers.takeFirst() : servers.value(0);
        if (m_server == Server::Scripted)
            return connectResult;
        setState(ConnectionState::Resolving, QStringLiteral("Resolving host"));
        if (m_server == Server::Silent)
            return connectResult;
        m_scheduler.post([this] { reply = QStringLiteral("220 Welcome"); });
        postState(ConnectionState::Connected, QStringLiteral("Connected"));
        postProtocolState(ProtocolState::Authorization);
        return connectResult;
    }
    CallResult authenticate(const QString &user, const QString &password) override
    {
        calls << QStringLiteral("authenticate ") + user;
        passwords << password;
        if (!authenticateResult)
            return authenticateResult;
        if (m_server == Server::RefusesLogon) {
            m_scheduler.post([this] { reply = QStringLiteral("530 Login incorrect."); });
            postError(530, QStringLiteral("530 Login incorrect."));
        } else if (m_server != Server::Scripted) {
            m_scheduler.post([this] { reply = QStringLiteral("230 Login successful."); });
            postProtocolState(ProtocolState::Transaction);
            postLogonComplete();
        }
        return authenticateResult;
    }
    CallResult putFile(const QString &local, const QString &remote) override
    {
        calls << QStringLiteral("put ") + local + QLatin1Char(' ') + remote;
        if (!putResult)
            return putResult;
        QFile file(local);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (m_server == Server::Scripted)
            return putResult;
        busy = true;
        postTransfer(TransferBegun, 0);
        if (m_server == Server::Hangs)
            return putResult;
        postTransfer(TransferData, bytes.size());
        m_scheduler.post([this, remote, bytes] {
            busy = false;
            uploads.append({remote, bytes});
            emit transferProgress(TransferEnded, bytes.size());
        });
        return putResult;
    }
    void quit() override
    {
        calls << QStringLiteral("quit");
        if (m_server == Server::Scripted || connState == ConnectionState::Disconnected)
            return;
        setState(ConnectionState::Closing, QStringLiteral("Disconnecting"));
        postState(ConnectionState::Disconnected, QStringLiteral("Disconnected"));
        postProtocolState(ProtocolState::Base);
    }
    // Abandons at once whatever is under way, the connection with it.
    void cancel() override
    {
        calls << QStringLiteral("cancel");
        if (m_server == Server::Scripted)
            return;
        busy = false;
        connState = ConnectionState::Disconnected;
        protoState = ProtocolState::Base;
        stateText = QStringLiteral("Disconnected");
    }

    void postLogonComplete() { m_scheduler.post([this] { emit logonComplete(); }); }
    void postTransfer(int transferState, qint64 bytes)
    {
        m_scheduler.post([this, transferState, bytes] { emit transferProgress(transferState, bytes); });
    }

private:
    // A state the component takes within the call itself.
    void setState(ConnectionState s, const QString &text)
    {
        connState = s;
        stateText = text;
        m_scheduler.post([this, s] { emit stateChanged(int(s)); });
    }

    Server m_server = Server::Scripted;
};

class FakePopClient final : public FakeLineClient<PopClient>
{
    Q_OBJECT
public:
    using FakeLineClient::FakeLineClient;

    int count = 0;

    int messageCount() const override { return count; }

    // A scripted server (fakes/FakePopServer.h) that answers each recorded
    // call when set; its result replaces the fixed one.
    std::function<CallResult(const QString &call)> server;

    CallResult connectToHost(const QString &host) override
    {
        calls << QStringLiteral("connect ") + host;
        secretAtConnect = std::exchange(secret, QString());
        return server ? server(calls.last()) : connectResult;
    }
    CallResult authenticate(const QString &user, const QString &password) override
    {
        calls << QStringLiteral("authenticate ") + user;
        passwords << password;
        return server ? server(calls.last()) : authenticateResult;
    }
    void quit() override
    {
        calls << QStringLiteral("quit");
        if (server)
            static_cast<void>(server(calls.last()));
    }

    void postMessageCount(int messages)
    {
        m_scheduler.post([this, messages] {
            count = messages;
            emit messageCountReady();
        });
    }
};

class FakeTcpClient final : public TcpClient
{
    Q_OBJECT
public:
    explicit FakeTcpClient(Scheduler &scheduler) : m_scheduler(scheduler) {}

    int socketState = 0;
    QString host;
    QString local = QStringLiteral("192.0.2.7");
    QByteArray received;
    QStringList calls;
    CallResult connectResult;

    int state() const override { return socketState; }
    QString remoteHost() const override { return host; }
    QString localAddress() const override { return local; }
    qint64 bytesAvailable() const override { return received.size(); }

    CallResult connectToHost(const QString &h, int port) override
    {
        calls << QStringLiteral("connect %1 %2").arg(h).arg(port);
        if (connectResult) {
            host = h;
            socketState = 1;
        }
        return connectResult;
    }
    void close() override
    {
        calls << QStringLiteral("close");
        socketState = 0;
    }
    quint8 readByte() override
    {
        if (received.isEmpty())
            return 0;
        const quint8 b = quint8(received.front());
        received.remove(0, 1);
        return b;
    }

    void postConnected()
    {
        m_scheduler.post([this] {
            socketState = 7;
            emit connected();
        });
    }
    void postData(const QByteArray &bytes)
    {
        m_scheduler.post([this, bytes] {
            received += bytes;
            emit dataArrival(received.size());
        });
    }
    void postClosedByPeer()
    {
        m_scheduler.post([this] {
            socketState = 0;
            emit closedByPeer();
        });
    }

private:
    Scheduler &m_scheduler;
};

// Records each update; a test answers it with answer().
class FakeDnsNameClient : public DnsNameClient
{
public:
    explicit FakeDnsNameClient(Scheduler &scheduler) : m_scheduler(scheduler) {}
    QList<DnsNameRequest> requests;
    bool busy = false;
    void update(const DnsNameRequest &request) override
    {
        requests.append(request);
        busy = true;
    }
    void cancel() override { busy = false; }
    bool isBusy() const override { return busy; }
    // The update under way ends so, posted as the real one posts.
    void answer(DnsNameOutcome outcome)
    {
        busy = false;
        m_scheduler.post([this, outcome] { emit finished(outcome); });
    }

private:
    Scheduler &m_scheduler;
};

// An idle connection that records what it is told; its notices are posted
// as a server's would arrive.
class FakeMailIdleConnection final : public MailIdleConnection
{
    Q_OBJECT
public:
    explicit FakeMailIdleConnection(Scheduler &scheduler)
        : m_scheduler(scheduler)
    {
    }

    QString opened; // "host user", once open() was called
    int renewals = 0;
    bool closeAsked = false;

    void open(const QString &hostField, const QString &user, const QString &) override
    {
        opened = hostField + QLatin1Char(' ') + user;
    }
    void renew() override { ++renewals; }
    void close() override
    {
        closeAsked = true;
        m_scheduler.post([this] { emit closed(); });
    }

    void postIdling() { m_scheduler.post([this] { emit idling(); }); }
    void postMailArrived() { m_scheduler.post([this] { emit mailArrived(); }); }
    void postEnded(bool retry, const QString &reason)
    {
        m_scheduler.post([this, retry, reason] { emit ended(retry, reason); });
    }

private:
    Scheduler &m_scheduler;
};

// The fakes, kept reachable after their ownership moves to a Tracker.
struct FakeComponents
{
    FakeFtpClient *ftp = nullptr;
    FakePopClient *pop = nullptr;
    FakeTcpClient *tcpSocket = nullptr;
    FakeTcpClient *ntp = nullptr;
    FakeAddressWatcher *addressWatcher = nullptr;
    FakeDnsNameClient *dns = nullptr;
    // Every idle connection the tracker made, in order; null once deleted.
    QList<QPointer<FakeMailIdleConnection>> idles;

    Components make(Scheduler &scheduler)
    {
        Components c;
        auto d = std::make_unique<FakeDnsNameClient>(scheduler);
        dns = d.get();
        c.dns = std::move(d);
        c.mailIdle = [this, &scheduler] {
            auto connection = std::make_unique<FakeMailIdleConnection>(scheduler);
            idles.append(connection.get());
            return connection;
        };
        auto f = std::make_unique<FakeFtpClient>(scheduler);
        auto p = std::make_unique<FakePopClient>(scheduler);
        auto t = std::make_unique<FakeTcpClient>(scheduler);
        auto n = std::make_unique<FakeTcpClient>(scheduler);
        ftp = f.get();
        pop = p.get();
        tcpSocket = t.get();
        ntp = n.get();
        c.ftp = std::move(f);
        c.pop = std::move(p);
        c.tcpSocket = std::move(t);
        c.ntp = std::move(n);
        auto w = std::make_unique<FakeAddressWatcher>(scheduler);
        w->current = QStringLiteral("198.18.0.2");
        addressWatcher = w.get();
        c.addressWatcher = std::move(w);
        return c;
    }
};
