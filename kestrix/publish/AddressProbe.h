#pragma once

#include "core/MainWindowModel.h"

#include <QString>

#include <functional>
#include <optional>

class Tracker;

// Finds the machine's own address by holding a TCP connection to one of
// the configured servers (an active link's FTP server or an active
// mailbox's POP3 server) and reading the local end of it. While that
// connection stands the machine counts as online (ConnectionUp); when it
// breaks or the server closes it, probing starts again, rotating through
// the servers. A new address after being cut off starts the automatic
// online run, and a pending clock synchronization and mail check.
class AddressProbe
{
public:
    // Backgrounds of LastUpdate besides the connected colour, as the window
    // system stores them (0x00BBGGRR).
    static constexpr Colour LostColour = 0x000000FF;    // red: lost or refreshing
    static constexpr Colour ProbingColour = 0x00FF00FF; // magenta: not connected
    // Intervals of the probe timer.
    static constexpr int FirstProbeDelay = 100;
    static constexpr int ReconnectDelay = 800;
    static constexpr int WatchInterval = 15000;

    // Counts the active dial-up connections; nothing when they cannot be
    // counted.
    using DialUpCounter = std::function<std::optional<int>()>;

    explicit AddressProbe(Tracker &tracker);

    // Puts another count in place of the system's, as tests do on machines
    // without dial-up networking.
    void setDialUpCounter(DialUpCounter counter);

    // The Refresh IP command: probe the same server again shortly.
    void RefreshAddress();
    // Restarts the probe timer at 15,000 ms.
    void ArmReconnectWatch();

    void onTimerReconnect();
    void onConnected();
    void onDataArrival(qint64 bytes);
    void onClosedByPeer();
    // The held connection was closed by the program itself without ending
    // it (a refused close request): watch the line again as after the
    // server had closed it, without the server's log line.
    void closedLocally();
    void onError(int number, const QString &description);

private:
    // One probe: mark the machine as not connected, pick the next server
    // and start the connect.
    void ProbeAddress();
    // Tries the servers in rotation order behind gLastConnection until a
    // connect starts or none is left.
    void connectNextTarget(qint16 previous);
    bool startConnect(qint16 target);
    // Moves gLastConnection one step towards 0, so that the next probe
    // contacts the same server again.
    void stepBack();
    void closeSocket();
    void lineClosed();
    QString generalDateTime() const;

    Tracker &m_tracker;
    DialUpCounter m_countDialUp;
};
