#pragma once

#include "PageRenderer.h"

#include "core/FeatureContext.h"
#include "core/Picture.h"
#include "core/Waits.h"

#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <memory>

class EventLog;
class FtpClient;
class StatusDisplay;
class Timer;

// The run's transitions, by name; off unless asked for with
// QT_LOGGING_RULES="kestrix.publish.run.debug=true". Never in the event log.
Q_DECLARE_LOGGING_CATEGORY(lcPublishRun)

// What a publishing run keeps between its events.
struct PublishState
{
    qint16 gLink = 0;              // link slot of the run in progress; 0 = none
    bool gSingleONOFFline = false; // the run publishes one link alone
    bool RunOnline = false;
    qint16 gRetryCount = 0;
    bool gFTPError = false;        // some link of the run failed
    // The last status of each link the run has settled, by slot.
    QMap<int, qint16> RunResults;
};

// Runs that publish each active link's page over FTP, one link after the
// other in slot order, and the status routine through which every link
// state shows. One attempt of one link is under way at a time; the fatal
// timer bounds it and is the only thing that moves a failed attempt on.
class PublishRun : public QObject
{
    Q_OBJECT
public:
    PublishRun(const FeatureContext &context, FtpClient &ftp, EventLog &log, StatusDisplay &display);
    ~PublishRun() override;

    PublishState &state() { return m_state; }
    const PublishState &state() const { return m_state; }

    // What the tracker's start resets: no run, no attempt, no timer.
    void start();
    // The exit: no timer of the run fires any more.
    void shutdown();
    // The exit's stop: every wait of the attempt ends, no upload follows.
    void requestStop();
    // The exit bounds what is left of the run, retries and later links
    // included, by its own deadline.
    void limitRunTo(int ms);

    // A step of the attempt is still starting: nothing else may start.
    bool RunStarting() const;
    // The attempt has been stopped: its waits end and no upload follows.
    bool StopRequested() const;

    // A run over all active links (slot 0) or of one link alone (1..5).
    void GoOnline(int slot = 0);
    void GoOffline(int slot = 0);
    // Ends the run under way, if any: its link shows the error icon and
    // the fatal time-out's cleanup runs.
    void abortRun();
    // Records a status code for the run's link and shows it: the one way
    // a status reaches the window, the log and the tray.
    void ShowLinkStatus(qint16 code);

    PageRenderer &renderer() { return m_renderer; }
    // Renders the page of the run's link; a failure shows status 13.
    bool renderPage();

    Timer &UploadTimer() { return *m_uploadTimer; }
    Timer &DisconnectTimer() { return *m_disconnectTimer; }
    Timer &TimerFatal() { return *m_timerFatal; }

    // FTP component notices.
    void onFtpError(int number, const QString &description);
    void onFtpStateChanged(int state);
    void onFtpProtocolStateChanged(int state);
    void onFtpLogonComplete();
    void onFtpTransferProgress(int transferState, qint64 bytes);

signals:
    // A run is starting while another one, or a connection, is still under
    // way: everything that runs is to be aborted first.
    void abortRequested();
    // The run has ended with this result (Online, Offline or FTP error),
    // just before the result is shown.
    void runFinished(qint16 result);
    // A link's time limit has run out: the address probe holds still while
    // the run cleans up.
    void linkTimedOut();
    // A link timed out while the line was down: the address probe is to
    // watch for it again.
    void reconnectWatchNeeded();

public:
    // Where the attempt of the current link stands. The steps that wait
    // for the FTP component hold the run's one wait; entering a step drops
    // the wait of the step left, so nothing of an earlier attempt acts on a
    // later one. RunStarting and StopRequested are read from the step; the
    // transitions allowed are in PublishRunSteps.cpp.
    enum class Step {
        Idle,             // no attempt under way
        Connecting,       // the connect is out: waits until it is made or has failed
        Greeting,         // connected: waits for the server's greeting
        LoggingOn,        // the log-on is out: its notices carry the attempt on
        LoggedOn,         // logged on: the upload poll puts the page
        Failed,           // an FTP error since the log-on went out: no upload follows
        Pausing,          // the short pause before the put
        Uploading,        // the put is out: the transfer's notices carry it on
        Uploaded,         // the page is up: the disconnect timer moves the run on
        PutRefused,       // the put was refused at once: the fatal timer moves on
        Finishing,        // moving on: waits until the component's command has ended
        Closing,          // quit sent: waits until the component is idle
        Stopped,          // stopped: every wait has ended, no upload follows
        StoppedFinishing, // stopped while moving on: quits at the next test
        StoppedClosing,   // stopped while closing: settles at the next test
    };
    Step step() const { return m_step; }
    static const char *stepName(Step step);
    // Whether the run may go from one step to the other.
    static bool isAllowed(Step from, Step to);

private:
    // The one place the attempt changes step; it registers the wait of a
    // step that waits.
    void enterStep(Step step);
    // Where a stop leaves the step the attempt is in.
    static Step stoppedFrom(Step step);
    void registerWait(Step left);
    void connectionSettled();
    void logOn();
    void putPage();
    void startRun(bool online, int slot);
    void PublishLink(bool online);
    void OpenLinkConnection();
    void onUploadTimer();
    void UploadPage();
    void onDisconnectTimer();
    void NextLink();
    void settleLink();
    void FatalTimeout();
    void armUploadTimer();
    void setLinkIcon(int slot, Picture picture);
    void recordStatus(qint16 code);
    void reportStatus(qint16 code);
    void showFailureReason(int number, const QString &description);
    void showLastReply();
    // text as panel 3 shows it: behind the kind's name, but for FTP.
    QString withKind(const QString &text) const;
    void trace(const char *what) const;

    FeatureContext m_context;
    FtpClient &m_ftp;
    EventLog &m_log;
    StatusDisplay &m_display;
    PublishState m_state;
    PageRenderer m_renderer;
    std::unique_ptr<Timer> m_uploadTimer;
    std::unique_ptr<Timer> m_disconnectTimer;
    std::unique_ptr<Timer> m_timerFatal;
    std::unique_ptr<Timer> m_pauseTimer; // the pause before a put
    // An FTP failure's reason has been shown since the attempt's connect:
    // the notices of the closing connection leave it in panel 3. It spans
    // steps (a refused connect, a stop, the close), so it is not one.
    bool m_reasonShown = false;
    // Each wait of a log-on for its password from the keyring; a later
    // attempt's makes an earlier one's moot.
    int m_passwordWait = 0;
    Step m_step = Step::Idle;
    WaitSlot m_wait;
};
