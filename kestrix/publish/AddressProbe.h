#pragma once

#include "core/FeatureContext.h"
#include "core/LineState.h"
#include "core/MainWindowModel.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AddressWatcher;
class EventLog;
class PublicAddressDiscovery;
class PublishRun;
class StatusDisplay;
class TcpClient;
class Timer;

// What the address probe keeps between its events.
struct ProbeState
{
    QString gOldIP = QStringLiteral("127.0.0.1"); // the last address seen
    bool gReconnecting = false;   // a probe's connect is under way
    qint16 gLastConnection = 0;   // n > 0 link n, n < 0 mailbox -n, 0 none
    // Started once the next address is known: set at start-up, and by a new
    // address after the machine had been cut off.
    bool gNeedONline = false;
    bool gNeedMailCheck = false;
    bool gNeedTimeSync = false;
    // A publishing run cut off by a lost line, due again once the line is
    // back: its direction and slot (0: all links).
    bool RerunDue = false;
    bool RerunOnline = false;
    int RerunSlot = 0;
    // Numbers the connection counts asked for: an answer counts only for
    // the latest, and only while its probe's watch runs.
    quint64 countAsked = 0;
};

// Finds the machine's own address by holding a TCP connection to one of
// the configured servers (an active link's FTP server or an active
// mailbox's POP3 server) and reading the local end of it. While that
// connection stands the machine counts as online (ConnectionUp); when it
// breaks or the server closes it, probing starts again, rotating through
// the servers. A new address after being cut off starts the automatic
// online run, and a pending clock synchronization and mail check.
class AddressProbe : public QObject
{
    Q_OBJECT
public:
    // Backgrounds of LastUpdate besides the connected colour, as the window
    // system stores them (0x00BBGGRR).
    static constexpr Colour LostColour = 0x000000FF;    // red: lost or refreshing
    static constexpr Colour ProbingColour = 0x00FF00FF; // magenta: not connected
    // Intervals of the probe timer.
    static constexpr int FirstProbeDelay = 100;
    static constexpr int ReconnectDelay = 800;
    static constexpr int WatchInterval = 15000;

    // Counts the connections that give the machine connectivity; nothing
    // when they cannot be counted. The answer may come later.
    using DialUpCounter = std::function<QFuture<std::optional<int>>()>;

    // The background LastUpdate shows for a moment of the line.
    static Colour colourOf(LineState::Moment moment);

    // The probe moves line, which the context's ConnectionUp reads; it
    // shows the link states it finds through run's status routine;
    // systemCount counts the system's connections.
    AddressProbe(const FeatureContext &context, LineState &line, TcpClient &socket, EventLog &log, StatusDisplay &display,
                 PublishRun &run, DialUpCounter systemCount);
    ~AddressProbe() override;

    const ProbeState &state() const { return m_state; }
    // Where the line stands, as this probe last moved it.
    const LineState &line() const { return m_line; }

    // The tracker's start, once the settings are read: no address known,
    // the rotation from its beginning, the start-up actions the settings
    // ask for waiting for the first address, and the first probe shortly.
    void start();
    // The exit: no probe follows.
    void shutdown();
    // No probe follows until the line is watched for again.
    void holdStill();
    // The exit: the kernel is no longer watched.
    void shutdownWatcher();

    // Behind a NAT the address a connection gives is asked of a server
    // through this; without it the local address is the address.
    void setDiscovery(PublicAddressDiscovery *discovery);

    // Where no FTP link and no mailbox is active, no server is there to
    // hold a line to (an SSH or web server closes an idle connection that
    // never logs on): the address and the line follow this watcher of the
    // kernel's default route instead. Without one such links are not
    // watched for.
    void setWatcher(AddressWatcher *watcher);
    // Whether the next probe holds a connection to a server (an active FTP
    // link or an active mailbox) rather than following the watcher.
    bool holdsConnection() const;

    // The Refresh IP command: probe the same server again shortly.
    void RefreshAddress();
    // Restarts the probe timer at 15,000 ms.
    void ArmReconnectWatch();
    // A publishing run was cut off with the line: it runs again, once, when
    // the line is back, whatever the address then.
    void runInterrupted(bool online, int slot);

    void onConnected();
    void onDataArrival(qint64 bytes);
    void onClosedByPeer();
    void onError(int number, const QString &description);
    // The watcher's notice: the default route's source address is now
    // address (empty: the route has gone).
    void onWatchedAddressChanged(const QString &address);

signals:
    // The line has moved to another moment; LastUpdate's background already
    // shows it.
    void lineStateChanged(LineState::Moment moment);
    // A probe starts: the line counts as lost, and whatever runs on it is
    // to be aborted.
    void lineLost();
    // The address is known and the actions that waited for it are due, in
    // this order: the clock synchronization, the online run, the mail check.
    void clockSyncDue();
    void onlineRunDue();
    // A run cut off with the line is due again (online or not, slot 0 for
    // all links); an online run due anyway takes its place.
    void interruptedRunDue(bool online, int slot);
    void mailCheckDue();

private:
    // Puts the rotation where no probe leaves it, to show the probe copes.
    friend class TestAddressProbe;

    Timer &TimerReconnect() { return *m_timerReconnect; }
    // A host field the component refused at once: which, and why.
    void sayRefusedField(qint16 target, const QString &reason);
    void onTimerReconnect();
    // One probe: mark the machine as not connected, pick the next server
    // and start the connect.
    void ProbeAddress();
    // Asks for the count before the probe contacts a server; goes on with
    // the probe at once when the answer is there, otherwise when it comes.
    void askConnectionCount(qint16 previous);
    // A count's answer that came after askConnectionCount had returned.
    void connectionsCounted(quint64 asked, qint16 previous, std::optional<int> connections);
    // Without a connection up the probe ends here; a count that failed lets
    // it go ahead.
    void passDialUpGate(qint16 previous, std::optional<int> connections);
    // Tries the servers in rotation order behind gLastConnection until a
    // connect starts or none is left.
    void connectNextTarget(qint16 previous);
    bool startConnect(qint16 target);
    // Whether the probe follows the watcher rather than holding a line.
    bool followsWatcher() const;
    // A probe without a server: the address is the watcher's.
    void probeByWatcher();
    // An address the line gave: asked behind a NAT first, then known.
    void localAddressFound(QString address);
    // Moves gLastConnection one step towards 0, so that the next probe
    // contacts the same server again.
    void stepBack();
    void closeSocket();
    void lineClosed();
    QString generalDateTime() const;
    // The rest of the connected notice, once the address is known: the
    // local one, or the public one that stands for it.
    void addressKnown(const QString &address);
    // The connection came up but no public address is known: the probe
    // counts as failed and the watch tries again.
    void publicAddressMissing();
    // The router's address changed while the line stayed.
    void publicAddressChanged(const QString &from, const QString &to);
    // No question about the public address outlives the line.
    void stopDiscovery();
    void showNoAddress();
    // The one place the line's moment changes; LastUpdate's background
    // follows it.
    void setLine(LineState::Moment moment);

    FeatureContext m_context;
    LineState &m_line;
    TcpClient &m_socket;
    EventLog &m_log;
    StatusDisplay &m_display;
    PublishRun &m_run;
    ProbeState m_state;
    DialUpCounter m_countDialUp;
    std::unique_ptr<Timer> m_timerReconnect;
    // The refused host fields already said, with their text and reason.
    QSet<QString> m_refusalsSaid;
    PublicAddressDiscovery *m_discovery = nullptr;
    AddressWatcher *m_watcher = nullptr;
    bool m_watching = false; // the watcher started
};
