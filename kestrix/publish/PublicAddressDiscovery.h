#pragma once

#include "core/FeatureContext.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>

class EventLog;
class PublicAddressLookup;
class Timer;

// What the discovery keeps between its questions.
struct DiscoveryState
{
    // The last address a server gave that was of use, where it came from
    // and when; empty until the first.
    QString publicAddress;
    QString server;
    QString method; // "STUN" or "HTTP"
    QDateTime learnt;
    // The connection's own address it stood for.
    QString localAddress;
    // A question is out: at a new connection, or the periodic one.
    bool asking = false;
    bool rechecking = false;
};

// The address the Internet sees, for a machine behind a NAT: when the
// held connection's local address is not a global one and the user has
// asked for it, a STUN server or a check-ip page is asked which address
// the machine's traffic arrives from, and that address stands in for the
// local one: on the page, in LocalHost and in the rule that notices a new
// address. The question is asked again every few minutes, so that a new
// address of the router shows although the local one stays. An answer
// that is missing, unreadable or not a global address keeps the last good
// one; a private address is never taken for the public one.
class PublicAddressDiscovery : public QObject
{
    Q_OBJECT
public:
    // The whole of one question, whatever the servers do, is bounded by
    // this; the lookup's own time limits normally end it long before.
    static constexpr int AskLimitMs = 60000;

    PublicAddressDiscovery(const FeatureContext &context, PublicAddressLookup &lookup, EventLog &log);
    ~PublicAddressDiscovery() override;

    const DiscoveryState &state() const { return m_state; }

    // Whether a connection with this local address has its public address
    // asked for.
    bool isWanted(const QString &localAddress) const;
    // A connection with this local address has come up: ask. One of
    // addressFound and addressMissing follows.
    void ask(const QString &localAddress);
    // The connection is gone or being replaced: no question is out and no
    // periodic one follows.
    void stop();
    // The exit: as stop(); no question outlives the program.
    void shutdown() { stop(); }


signals:
    // The address to use for the connection just made: a server's answer,
    // or the last good one when the servers failed.
    void addressFound(const QString &address);
    // No answer of use and none to fall back on.
    void addressMissing();
    // The periodic question found a new address while the connection
    // stayed: the router's address has changed.
    void addressChanged(const QString &from, const QString &to);

private:
    void onAnswered(const QString &address, const QString &server);
    void onFailed(const QString &reason);
    void onRecheck();
    void onAskLimit();
    void startQuestion();
    void armRecheck();
    // The answer could not be used: keep the last good address if there
    // is one.
    void fail(const QString &reason);
    // LocalHost's tooltip: where the address came from, and a failure since.
    void showSource(const QString &failure);
    QString methodName() const;
    QString timeText(const QDateTime &when) const;

    FeatureContext m_context;
    PublicAddressLookup &m_lookup;
    EventLog &m_log;
    DiscoveryState m_state;
    std::unique_ptr<Timer> m_recheck;
    std::unique_ptr<Timer> m_askLimit;
};
