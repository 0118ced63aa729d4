#pragma once

#include "core/AddressWatcher.h"
#include "core/Command.h"
#include "core/DnsNameClient.h"
#include "core/FeatureContext.h"
#include "core/FtpClient.h"
#include "core/IconDrag.h"
#include "core/LineState.h"
#include "core/MailIdleConnection.h"
#include "core/MainWindowModel.h"
#include "core/PlatformInfo.h"
#include "core/PopClient.h"
#include "core/PublicAddressLookup.h"
#include "core/PasswordKeeper.h"
#include "core/PendingPasswords.h"
#include "core/Records.h"
#include "core/SoundPlayerSlot.h"
#include "core/TcpClient.h"
#include "core/TrackerRecords.h"
#include "core/Waits.h"

#include "config/SetupPages.h"

#include <QByteArray>
#include <QObject>
#include <QPoint>

#include <functional>
#include <memory>
#include <optional>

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
class LinkGestures;
class DialUp;
class ClockSetter;
class DialUpService;
class HookRunner;
class PublicAddressDiscovery;
class RunHook;
class DnsNames;
class RunStateFile;

// The four Internet client components that live on the main window.
class MailIdleConnection;

struct Components
{
    std::unique_ptr<FtpClient> ftp;
    std::unique_ptr<PopClient> pop;
    std::unique_ptr<TcpClient> tcpSocket; // address probe's held connection
    std::unique_ptr<TcpClient> ntp;       // time server
    // Asks for the address behind a NAT; left empty, nobody is asked.
    std::unique_ptr<PublicAddressLookup> publicAddress;
    // The kernel's default route, followed where no server is there to
    // hold a line to; left empty, such links are not watched for.
    std::unique_ptr<AddressWatcher> addressWatcher;
    // Updates the DNS names; left empty, every update fails.
    std::unique_ptr<DnsNameClient> dns;
    // Makes the idle connections of IMAP mailboxes; left empty, every
    // mailbox is polled.
    std::function<std::unique_ptr<MailIdleConnection>()> mailIdle;
};

// The tracker: works on the records its maker hands in, owns the window
// model, the components and every feature for the whole run, and wires
// them: the
// components' notices go to their feature, and what a feature reports
// (a lost line, a finished run, an address found) becomes the next
// feature's action here. Start, close, exit, the commands and the abort
// that spans every feature live here too. Everything runs on one thread;
// every event (timer tick, component notice, command) ends by testing the
// pending waits.
class Tracker : public QObject, private EventGate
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
        // Where passwords are kept outside Kestrix.INI; none: the file only.
        std::shared_ptr<PasswordKeeper> passwordKeeper;
    };

    // The records stay the caller's; they must outlive the tracker.
    Tracker(Scheduler &scheduler, const Clock &clock, TrackerRecords &records, Components components,
            Options options, QObject *parent = nullptr);
    ~Tracker() override;

    // Lifecycle.
    void StartTracker();
    // The close request of the window: refused while the FTP or POP
    // component is busy, and then nothing that runs is touched. On
    // acceptance the probe and time-server sockets close and the exit
    // sequence starts; exited() follows when it is done.
    bool requestClose();
    // Ends the program from outside (a signal): the exit sequence without
    // the busy refusal, since its own first steps abort what runs. A second
    // one during the exit's offline run skips what is left of that run.
    void terminate();
    // The window's size or state changed (minimized or not).
    void windowStateChanged(WindowState state);
    bool isExiting() const { return m_exitStage != ExitStage::Running; }
    // The program's exit status once exited() has come: 1 when the exit
    // could not save the settings, else 0.
    int exitStatus() const { return m_exitSaveFailed ? 1 : 0; }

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

    // What the window shows and the user edits in it.
    MainWindowModel model;

    // The watched line counts as up.
    bool ConnectionUp() const { return m_line.ConnectionUp(); }
    // Some link or mailbox is active; without one Kestrix does nothing by
    // itself, and the programs say how to begin.
    bool anyLinkOrMailboxActive() const;

    // The settings file, for what its reading noticed.
    const ConfigFile &config() const { return *m_config; }
    // The tray, the tooltip window and the minimized caption show this.
    StatusDisplay &statusDisplay() { return *m_statusDisplay; }

    // Read-only views of features, for tests and tools that watch them.
    const AddressProbe &addressProbe() const { return *m_addressProbe; }
    const LinkGestures &linkGestures() const { return *m_linkGestures; }
    const PublicAddressDiscovery &publicAddress() const { return *m_publicAddress; }
    const DnsNames &dnsNames() const { return *m_dnsNames; }
    const HookRunner &hooks() const { return *m_hooks; }
    const Waits &waits() const { return m_waits; }

    // Features the tests still drive directly.
    PublishRun &publish() { return *m_publish; }
    MailCheck &mail() { return *m_mail; }

    // What the setup dialog edits and calls on.
    SetupContext setupContext();

    // The notify sound. Without a player set the tracker stays silent; the
    // player must outlive the tracker or be unset first.
    void setSoundPlayer(SoundPlayer *player) { m_sound.set(player); }

    // Runs one event's handler and then tests the pending waits. Every
    // entry point from outside goes through here.
    void handle(const std::function<void()> &handler) override;

signals:
    // Requests the widgets carry out; the core has no windows of its own.
    void aboutRequested();
    void helpRequested();
    void setupRequested(int tab, int slot);
    void trayIconRequested(bool shown);
    // The exit sequence has ended; the program may quit.
    void exited();
    // With DesktopNotify: new mail came, or a publishing run failed. The
    // window shows it on the desktop; without a window nothing does.
    void desktopNotice(const QString &summary, const QString &body);
    // anyLinkOrMailboxActive() has a new value: once after the start's
    // reading of the settings, then at the end of each event that changed it.
    void activeSetChanged(bool anyActive);

private:
    // The stages of the exit sequence, in order: what runs is aborted, an
    // offline run goes out and its connection closes (with AutoOFFline),
    // then everything is saved and closed.
    enum class ExitStage { Running, Aborting, OfflineRun, Disconnecting, Ended };
    // The one place the exit moves on; a stage that waits registers what
    // ends its wait.
    void enterExitStage(ExitStage stage);
    // Ends the exit's offline run where it stands and finishes the exit:
    // its deadline has passed, or the program was asked to end again.
    void cutExitShort();
    // The exit ends its offline run once a page is up or its time is out,
    // before the run's own end: the offline command still hears of it.
    void reportExitRun();
    FtpClient &FTP() { return *m_components.ftp; }
    PopClient &POP() { return *m_components.pop; }
    TcpClient &TCPSocket() { return *m_components.tcpSocket; }
    TcpClient &NTP() { return *m_components.ntp; }
    // Leaves no run, mail check or time query running.
    void AbortAll();
    void connectComponents();
    void connectFeatures();
    void feedDnsNames();
    void ExitTracker();
    void finishExit();
    void applyStartupState();
    void reportActiveSet();
    // The passwords the settings say are in the keyring, read from it; a
    // log-on of their slot waits for them.
    void readKeptPasswords();
    // Said once in the log: there is no keyring to keep a password in.
    void noteNoKeyring();

    Scheduler &m_scheduler;
    const Clock &m_clock;
    TrackerSettings &settings;
    SlotTable<LinkProfile> &links;
    SlotTable<MailboxProfile> &mailboxes;
    TrackerState &state;
    PlatformInfo platform;
    Components m_components;
    Options m_options;
    Waits m_waits;
    LineState m_line;
    FeatureContext m_context;
    SoundPlayerSlot m_sound;
    ExitStage m_exitStage = ExitStage::Running;
    WaitSlot m_exitWait{m_waits}; // the exit stage's one wait
    bool m_exitSaveFailed = false;
    std::optional<bool> m_anyActiveReported;
    bool m_started = false;
    PendingPasswords m_passwords;
    bool m_noKeyringNoted = false;
    // The offline run at exit ends within this long of the exit's start,
    // retries and later links included.
    static constexpr int ExitDeadlineMs = 30000;
    // A command the last run started may still finish its work this long
    // after the exit.
    static constexpr int ExitHookGraceMs = 5000;
    std::unique_ptr<Timer> m_exitDeadline;
    bool m_exitRunOut = false; // the exit's offline run has not reported its end

    std::unique_ptr<ConfigFile> m_config;
    std::unique_ptr<EventLog> m_log;
    std::unique_ptr<StatusDisplay> m_statusDisplay;
    std::unique_ptr<PublishRun> m_publish;
    std::unique_ptr<AddressProbe> m_addressProbe;
    std::unique_ptr<MailCheck> m_mail;
    std::unique_ptr<ClockSync> m_clockSync;
    std::unique_ptr<DialUp> m_dialUp;
    std::unique_ptr<LinkGestures> m_linkGestures;
    std::unique_ptr<PublicAddressDiscovery> m_publicAddress;
    std::unique_ptr<HookRunner> m_hooks;
    std::unique_ptr<RunHook> m_runHook;
    std::unique_ptr<RunStateFile> m_runState;
    std::unique_ptr<DnsNames> m_dnsNames;
};
