#pragma once

#include "Command.h"
#include "FtpClient.h"
#include "MainWindowModel.h"
#include "PlatformInfo.h"
#include "PopClient.h"
#include "Records.h"
#include "SoundPlayer.h"
#include "TcpClient.h"
#include "TrackerState.h"
#include "Waits.h"

#include "publish/LinkGestures.h"

#include <QByteArray>
#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>

class Clock;
class Scheduler;
class Timer;

class ConfigFile;
class EventLog;
class PublishRun;
class AddressProbe;
class MailCheck;
class ClockSync;
class StatusDisplay;
class DialUp;
class ClockSetter;
class DialUpService;

// The four Internet client components that live on the main window.
struct Components
{
    std::unique_ptr<FtpClient> ftp;
    std::unique_ptr<PopClient> pop;
    std::unique_ptr<TcpClient> tcpSocket; // address probe's held connection
    std::unique_ptr<TcpClient> ntp;       // time server
};

// The tracker: owns the records, the run-time state, the window model, the
// ten timers and the components for the whole run, and wires the
// subsystems that implement the operations. Everything runs on one thread;
// every event (timer tick, component notice, command) ends by testing the
// pending waits.
class Tracker : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QByteArray scramblingKey;
        bool trayAvailable = false;
        // What sets the PC clock and what lists and hangs up the dial-up
        // connections. Left empty, the tracker neither sets the clock nor
        // finds a dial-up connection: the program gives it the system's.
        std::shared_ptr<ClockSetter> clockSetter;
        std::shared_ptr<DialUpService> dialUpService;
    };

    Tracker(Scheduler &scheduler, const Clock &clock, Components components, Options options,
            QObject *parent = nullptr);
    ~Tracker() override;

    // Lifecycle.
    void StartTracker();
    // The close request of the window: closes the probe and time-server
    // sockets, then refuses while the FTP or POP component is busy. On
    // acceptance the exit sequence starts; exited() follows when it is done.
    bool requestClose();
    // Ends the program from outside (a signal): the exit sequence without
    // the busy refusal, since its own first steps abort what runs.
    void terminate();
    // The window's size or state changed (minimized or not).
    void windowStateChanged(WindowState state);
    bool isExiting() const { return m_exiting; }

    void execute(Command command);
    void linkIconClicked(int slot);
    void mailIconClicked(int slot);
    // Pointer moves the window reports: over its own bare surface, and
    // over the status bar (position relative to the bar, the bar's origin
    // in window coordinates, panel 3's left edge relative to the bar).
    void pointerOverWindow();
    void pointerOverStatusBar(QPoint position, QPoint barOrigin, int panel3Left);
    // The pointer over the mailbox icon of slot, at position in window
    // coordinates.
    void pointerOverMailBox(int slot, QPoint position);
    // The user has left the mail interval box.
    void mailCheckIntervalEdited();
    // The pointer over the link icon of slot, at position in window
    // coordinates.
    void pointerOverLinkBox(int slot, QPoint position);
    // Drag and drop of the link and mailbox icons: the picture a drag
    // starts with, the picture it takes passing a target (none when it
    // keeps its own), and a drop.
    Picture iconDragStarted(const IconDrag &drag);
    DragImage iconDragMoved(const IconDrag &drag, const DropSpot &spot, DragMotion motion);
    void iconDropped(const IconDrag &drag, const DropSpot &spot);

    // Records and state.
    TrackerSettings settings;
    SlotTable<LinkProfile> links;
    SlotTable<MailboxProfile> mailboxes;
    TrackerState state;
    PlatformInfo platform;
    MainWindowModel model;

    // True exactly while LastUpdate has its normal background colour.
    bool ConnectionUp() const;

    // The ten window timers.
    Timer &TimerReconnect() { return *m_timerReconnect; }
    Timer &UploadTimer() { return *m_uploadTimer; }
    Timer &DisconnectTimer() { return *m_disconnectTimer; }
    Timer &TimerFatal() { return *m_timerFatal; }
    Timer &TimerMailCheck() { return *m_timerMailCheck; }
    Timer &TimerNextPOP() { return *m_timerNextPOP; }
    Timer &TimerPOPDisconnect() { return *m_timerPOPDisconnect; }
    Timer &TimerAnimation() { return *m_timerAnimation; }
    Timer &TimerNTP() { return *m_timerNTP; }
    Timer &TimerShowToolTip() { return *m_timerShowToolTip; }

    // Components.
    FtpClient &FTP() { return *m_components.ftp; }
    PopClient &POP() { return *m_components.pop; }
    TcpClient &TCPSocket() { return *m_components.tcpSocket; }
    TcpClient &NTP() { return *m_components.ntp; }

    // Subsystems.
    ConfigFile &config() { return *m_config; }
    EventLog &log() { return *m_log; }
    PublishRun &publish() { return *m_publish; }
    AddressProbe &addressProbe() { return *m_addressProbe; }
    MailCheck &mail() { return *m_mail; }
    ClockSync &clockSync() { return *m_clockSync; }
    StatusDisplay &statusDisplay() { return *m_statusDisplay; }
    DialUp &dialUp() { return *m_dialUp; }
    LinkGestures &linkGestures() { return *m_linkGestures; }

    Scheduler &scheduler() { return m_scheduler; }
    const Clock &clock() const { return m_clock; }
    Waits &waits() { return m_waits; }

    // The notify sound. Without a player set the tracker stays silent; the
    // player must outlive the tracker or be unset first.
    SoundPlayer &soundPlayer() { return m_soundPlayer ? *m_soundPlayer : m_silentPlayer; }
    void setSoundPlayer(SoundPlayer *player) { m_soundPlayer = player; }

    // Runs one event's handler and then tests the pending waits. Every
    // entry point from outside goes through here.
    void handle(const std::function<void()> &handler);

signals:
    // Requests the widgets carry out; the core has no windows of its own.
    void aboutRequested();
    void helpRequested();
    void setupRequested(int tab, int slot);
    void trayIconRequested(bool shown);
    void fileMenuRequested();
    // The exit sequence has ended; the program may quit.
    void exited();

private:
    std::unique_ptr<Timer> makeTimer(std::function<void()> handler);
    void connectComponents();
    void ExitTracker();
    void finishExit();
    void applyStartupState();

    Scheduler &m_scheduler;
    const Clock &m_clock;
    Components m_components;
    Options m_options;
    Waits m_waits;
    SilentSoundPlayer m_silentPlayer;
    SoundPlayer *m_soundPlayer = nullptr;
    bool m_exiting = false;
    bool m_ended = false;

    std::unique_ptr<Timer> m_timerReconnect, m_uploadTimer, m_disconnectTimer, m_timerFatal, m_timerMailCheck,
        m_timerNextPOP, m_timerPOPDisconnect, m_timerAnimation, m_timerNTP, m_timerShowToolTip;

    std::unique_ptr<ConfigFile> m_config;
    std::unique_ptr<EventLog> m_log;
    std::unique_ptr<PublishRun> m_publish;
    std::unique_ptr<AddressProbe> m_addressProbe;
    std::unique_ptr<MailCheck> m_mail;
    std::unique_ptr<ClockSync> m_clockSync;
    std::unique_ptr<StatusDisplay> m_statusDisplay;
    std::unique_ptr<DialUp> m_dialUp;
    std::unique_ptr<LinkGestures> m_linkGestures;
};
