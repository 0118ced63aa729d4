#include "PublishRun.h"

#include "core/FtpClient.h"
#include "core/LinkStatus.h"
#include "core/MailSummary.h"
#include "core/PendingPasswords.h"
#include "core/Scheduler.h"
#include "core/StepTimeout.h"
#include "core/Waits.h"
#include "feedback/EventLog.h"
#include "feedback/StatusDisplay.h"

#include <algorithm>

namespace {

bool isConnecting(ConnectionState s)
{
    return s == ConnectionState::Resolving || s == ConnectionState::Resolved || s == ConnectionState::Connecting;
}

} // namespace

PublishRun::PublishRun(const FeatureContext &context, FtpClient &ftp, EventLog &log, StatusDisplay &display)
    : m_context(context)
    , m_ftp(ftp)
    , m_log(log)
    , m_display(display)
    , m_renderer(context, *this)
    , m_wait(context.waits)
{
    m_uploadTimer = m_context.makeTimer(QStringLiteral("UploadTimer"), [this] { onUploadTimer(); });
    m_disconnectTimer = m_context.makeTimer(QStringLiteral("DisconnectTimer"), [this] { onDisconnectTimer(); });
    m_timerFatal = m_context.makeTimer(QStringLiteral("TimerFatal"), [this] { FatalTimeout(); });
    m_pauseTimer = m_context.makeTimer(QStringLiteral("TimerPause"), [this] {
        m_pauseTimer->stop();
        // The pause's end is what puts the page.
        if (m_step == Step::Pausing)
            putPage();
    });
}

PublishRun::~PublishRun() = default;

void PublishRun::start()
{
    m_state.gLink = 0;
    m_state.gSingleONOFFline = false;
    m_state.RunOnline = false;
    enterStep(Step::Idle);
    UploadTimer().stop();
    TimerFatal().stop();
    DisconnectTimer().stop();
}

void PublishRun::shutdown()
{
    UploadTimer().stop();
    DisconnectTimer().stop();
    TimerFatal().stop();
}

void PublishRun::requestStop()
{
    if (!StopRequested())
        enterStep(stoppedFrom(m_step));
}

void PublishRun::limitRunTo(int ms)
{
    TimerFatal().restart(ms);
}

void PublishRun::trace(const char *what) const
{
    qCDebug(lcPublishRun, "link %d: %s", int(m_state.gLink), what);
}

void PublishRun::setLinkIcon(int slot, Picture picture)
{
    if (SlotTable<LinkProfile>::isSlot(slot))
        m_context.model.setPicture(linkBox(slot), picture);
}

void PublishRun::GoOnline(int slot)
{
    startRun(true, slot);
}

void PublishRun::GoOffline(int slot)
{
    startRun(false, slot);
}

void PublishRun::startRun(bool online, int slot)
{
    PublishState &s = m_state;
    // A run still under way, or a connection still open, is ended first.
    if (m_ftp.connectionState() != ConnectionState::Disconnected || RunStarting() || s.gLink != 0)
        emit abortRequested();
    // The run starts at the first active link, or at the one link asked for.
    if (slot == 0) {
        s.gSingleONOFFline = false;
        s.gLink = 0;
        for (int n = 1; n <= SlotCount; ++n) {
            if (m_context.links[n].Active) {
                s.gLink = qint16(n);
                break;
            }
        }
        if (s.gLink == 0)
            return;
    } else {
        if (!SlotTable<LinkProfile>::isSlot(slot) || !m_context.links[slot].Active)
            return;
        s.gLink = qint16(slot);
        s.gSingleONOFFline = true;
    }
    // Without a line there is nobody to publish to.
    if (!m_context.ConnectionUp()) {
        m_context.model.setText(Control::StatusPanel3, QStringLiteral("FTP AutoSense"));
        s.gLink = 0;
        return;
    }
    const LinkProfile &link = m_context.links[s.gLink];
    s.gRetryCount = link.RetryImmediate ? link.RetryCount : qint16(0);
    s.gFTPError = false;
    s.RunResults.clear();
    PublishLink(online);
}

void PublishRun::PublishLink(bool online)
{
    PublishState &s = m_state;
    if (RunStarting())
        return;
    s.RunOnline = online;
    // A page that cannot be rendered is not published: the run stands
    // where it is.
    if (!renderPage())
        return;
    ShowLinkStatus(online ? LinkStatus::GoingOnline : LinkStatus::GoingOffline);
    OpenLinkConnection();
}

bool PublishRun::renderPage()
{
    if (m_renderer.RenderPage())
        return true;
    trace("the page could not be rendered");
    ShowLinkStatus(LinkStatus::TemplateFailed);
    return false;
}

void PublishRun::OpenLinkConnection()
{
    PublishState &s = m_state;
    // A connection still open or a step still starting leaves this attempt
    // failed; the fatal timer moves the run on.
    if (m_ftp.connectionState() != ConnectionState::Disconnected || RunStarting() || s.gLink == 0) {
        ShowLinkStatus(LinkStatus::FailedRetry);
        return;
    }
    setLinkIcon(s.gLink, Picture::IconBUSY);
    // The fatal timer bounds the whole attempt, log-on and upload included.
    TimerFatal().restart(stepTimeout(m_context.model, s.RunOnline) * 1000);
    m_reasonShown = false;
    // A connect refused at once (a host field that names no server, no TLS
    // library) leaves the component disconnected: taken as a failed
    // connection when the step ends, with the refusal's reason shown and
    // logged as a notice's would be.
    // A greeting may echo the password: it is masked from the first reply.
    const LinkProfile &link = m_context.links[s.gLink];
    m_ftp.setSecret(link.Password);
    m_ftp.setKeyFile(link.KeyFile);
    m_ftp.setCaFile(link.CAFile);
    // Plain WebDAV sends the log-on in every request as readable text.
    if (m_context.settings.LOGLink && link.RemoteHost.trimmed().startsWith(QLatin1String("dav://"), Qt::CaseInsensitive))
        m_log.WriteLog(QStringLiteral("WebDAV: ") + link.RemoteHost
                       + QStringLiteral(" is plain HTTP, the password goes in the clear; davs:// encrypts it"));
    const CallResult connected = m_ftp.connectToHost(link.RemoteHost);
    if (!connected)
        showFailureReason(connected.code, connected.description);
    enterStep(Step::Connecting);
}

void PublishRun::enterStep(Step step)
{
    const Step left = m_step;
    if (step == left)
        return;
    if (isAllowed(left, step))
        qCDebug(lcPublishRun, "link %d: %s -> %s", int(m_state.gLink), stepName(left), stepName(step));
    else
        qCWarning(lcPublishRun, "link %d: unexpected %s -> %s", int(m_state.gLink), stepName(left), stepName(step));
    m_step = step;
    registerWait(left);
}

// The wait of the step just entered; a step that does not wait drops the
// one of the step left.
void PublishRun::registerWait(Step left)
{
    switch (m_step) {
    case Step::Connecting:
        m_wait.until([this] { return !isConnecting(m_ftp.connectionState()); }, [this] { connectionSettled(); });
        break;
    case Step::Greeting:
        // The log-on goes out once the server's greeting has been read.
        m_wait.until(
            [this] {
                return m_ftp.connectionState() != ConnectionState::Connected
                    || m_ftp.protocolState() != ProtocolState::Base;
            },
            [this] { logOn(); });
        break;
    case Step::Finishing:
    case Step::StoppedFinishing:
        // A stop while finishing keeps the wait where it stands among the
        // others: it ends at the next test.
        if (left == Step::Finishing)
            break;
        m_wait.until([this] { return !m_ftp.isBusy() || StopRequested(); },
                     [this] {
                         m_ftp.quit();
                         enterStep(StopRequested() ? Step::StoppedClosing : Step::Closing);
                     });
        break;
    case Step::Closing:
    case Step::StoppedClosing:
        if (left == Step::Closing)
            break;
        m_wait.until([this] { return m_ftp.isIdle() || StopRequested(); }, [this] { settleLink(); });
        break;
    case Step::Idle:
    case Step::LoggingOn:
    case Step::LoggedOn:
    case Step::Failed:
    case Step::Pausing:
    case Step::Uploading:
    case Step::Uploaded:
    case Step::PutRefused:
    case Step::Stopped:
        m_wait.cancel();
        break;
    }
}

void PublishRun::connectionSettled()
{
    if (m_ftp.connectionState() == ConnectionState::Connected) {
        enterStep(Step::Greeting);
        return;
    }
    enterStep(Step::Idle);
    m_ftp.quit();
    ShowLinkStatus(LinkStatus::FtpError);
}

void PublishRun::logOn()
{
    PublishState &s = m_state;
    enterStep(Step::LoggingOn);
    if (SlotTable<LinkProfile>::isSlot(s.gLink)) {
        if (m_ftp.connectionState() != ConnectionState::Connected) {
            // The connection ended before the greeting was read: nobody to
            // log on to. Its error notice has shown why; without one it is
            // a connection that failed.
            m_ftp.quit();
            if (!m_reasonShown)
                ShowLinkStatus(LinkStatus::FtpError);
        } else {
            // A password still on its way from the keyring is waited for,
            // within the link's own time limit.
            const QString slot = QStringLiteral("link%1").arg(s.gLink);
            if (m_context.passwords && m_context.passwords->isPending(slot)) {
                const int wait = ++m_passwordWait;
                const int linkSlot = s.gLink;
                m_context.passwords->whenRead(slot, [this, wait, linkSlot] {
                    if (wait != m_passwordWait || m_step != Step::LoggingOn || m_state.gLink != linkSlot)
                        return;
                    // The greeting was masked without it.
                    m_ftp.setSecret(m_context.links[linkSlot].Password);
                    logOn();
                });
                return;
            }
            const LinkProfile &link = m_context.links[s.gLink];
            const CallResult result = m_ftp.authenticate(link.Login, link.Password);
            if (!result)
                onFtpError(result.code, result.description);
        }
    }
    // The log-on's notices carry the attempt on.
}

void PublishRun::onFtpLogonComplete()
{
    if (m_step == Step::LoggingOn)
        enterStep(Step::LoggedOn);
    m_context.model.setText(Control::StatusPanel3, withKind(m_ftp.lastReply()));
    armUploadTimer();
    ShowLinkStatus(LinkStatus::Authenticated);
}

void PublishRun::armUploadTimer()
{
    Timer &timer = UploadTimer();
    if (timer.isActive())
        return;
    timer.setInterval(2000);
    timer.start();
}

void PublishRun::onUploadTimer()
{
    PublishState &s = m_state;
    // A step still starting is waited for: the timer comes round again.
    if (RunStarting())
        return;
    UploadTimer().stop();
    // A run that has lost its link is cleaned up as after a time-out.
    if (s.gLink == 0) {
        FatalTimeout();
        return;
    }
    // Nothing to do once the page is up.
    if (m_step == Step::Uploaded)
        return;
    UploadPage();
    // The timer looks again until the page is up or the run is stopped.
    if (!StopRequested())
        armUploadTimer();
}

void PublishRun::UploadPage()
{
    PublishState &s = m_state;
    // Only a logged-on link with a rendered page is uploaded.
    if (m_ftp.connectionState() != ConnectionState::Connected || m_step != Step::LoggedOn || s.gLink == 0)
        return;
    // The pause lets pending events run; Abort among them.
    m_pauseTimer->restart(1000);
    enterStep(Step::Pausing);
}

void PublishRun::putPage()
{
    PublishState &s = m_state;
    enterStep(Step::Uploading);
    // An abort or a time-out during the pause has left the step already.
    if (s.gLink == 0)
        return;
    // The run stays starting: the end of the transfer moves it on.
    const LinkProfile &link = m_context.links[s.gLink];
    const CallResult put = m_ftp.putFile(link.LocalFile, link.RemoteFile);
    if (!put) {
        showFailureReason(put.code, put.description);
        enterStep(Step::PutRefused);
        ShowLinkStatus(LinkStatus::FtpError);
    }
}

void PublishRun::onFtpTransferProgress(int transferState, qint64 bytes)
{
    PublishState &s = m_state;
    MainWindowModel &model = m_context.model;
    switch (transferState) {
    case FtpClient::TransferBegun:
        ShowLinkStatus(LinkStatus::Uploading);
        model.setValue(Control::ProgressBarUpload, 0);
        model.setVisible(Control::ProgressBarUpload, true);
        break;
    case FtpClient::TransferData: {
        const int maximum = model.control(Control::ProgressBarUpload).maximum;
        model.setValue(Control::ProgressBarUpload, int(std::min<qint64>(bytes, maximum)));
        break;
    }
    case FtpClient::TransferEnded: {
        UploadTimer().stop();
        if (m_context.settings.LOGLink && s.gLink != 0) {
            const LinkProfile &link = m_context.links[s.gLink];
            EventLog &log = m_log;
            log.WriteLog(QStringLiteral("IP        :") + model.text(Control::LocalHost));
            log.WriteLog(QStringLiteral("Template  :") + link.Template);
            log.WriteLog(QStringLiteral("LocalFile :") + link.LocalFile);
            log.WriteLog(QStringLiteral("RemoteHost:") + link.RemoteHost);
            log.WriteLog(QStringLiteral("RemoteFile:") + link.RemoteFile);
        }
        if (s.RunOnline) {
            ShowLinkStatus(LinkStatus::Online);
            model.setText(Control::StatusPanel3, QStringLiteral("Online File Uploaded"));
        } else {
            ShowLinkStatus(LinkStatus::Offline);
            model.setText(Control::StatusPanel3, QStringLiteral("Offline File Uploaded"));
        }
        model.setVisible(Control::ProgressBarUpload, false);
        DisconnectTimer().restart(500);
        enterStep(Step::Uploaded);
        break;
    }
    default:
        break;
    }
}

void PublishRun::onDisconnectTimer()
{
    if (RunStarting())
        return;
    DisconnectTimer().stop();
    NextLink();
}

void PublishRun::NextLink()
{
    // A step still starting finishes first; its own events move on.
    if (RunStarting())
        return;
    // An open connection is let go of before the run moves on: once the
    // component is no longer busy it is told to quit, and the next link
    // waits until it is idle. A stopped attempt does not wait for that.
    if (!m_ftp.isIdle()) {
        UploadTimer().stop();
        DisconnectTimer().stop();
        enterStep(StopRequested() ? Step::StoppedFinishing : Step::Finishing);
        return;
    }
    settleLink();
}

// The rest of NextLink, once the FTP component is idle: the link's result
// shows on its icon, and the run retries it, moves to the next active link
// or ends.
void PublishRun::settleLink()
{
    PublishState &s = m_state;
    TimerFatal().stop();
    const int p = s.gLink;
    if (p == 0)
        return;
    // Whatever still waits on the old attempt is over; a stop holds until
    // the next attempt connects.
    enterStep(StopRequested() ? Step::Stopped : Step::Idle);
    // A failed link is retried at once while its retry count lasts.
    const LinkProfile &link = m_context.links[p];
    s.RunResults.insert(p, link.LastStatus);
    bool retry = false;
    if (link.LastStatus == LinkStatus::Online) {
        setLinkIcon(p, Picture::IconON);
    } else if (link.LastStatus == LinkStatus::Offline) {
        setLinkIcon(p, Picture::IconOFF);
    } else if (s.gRetryCount > 0 && link.RetryImmediate) {
        --s.gRetryCount;
        retry = true;
    } else {
        setLinkIcon(p, Picture::IconERROR);
        m_context.state.gDisconnected = true;
    }
    int next = 0;
    if (retry && link.Active) {
        next = p;
    } else {
        for (int n = p + 1; n <= SlotCount; ++n) {
            if (m_context.links[n].Active) {
                next = n;
                break;
            }
        }
    }
    // A run of one link alone ends with it, retries aside.
    if (s.gSingleONOFFline && next != p) {
        s.gLink = 0;
        s.gSingleONOFFline = false;
    } else {
        s.gLink = qint16(next);
    }
    // A new link starts with its own retry count.
    if (s.gLink != 0) {
        if (s.gLink != p) {
            const LinkProfile &nextLink = m_context.links[s.gLink];
            s.gRetryCount = nextLink.RetryImmediate ? nextLink.RetryCount : qint16(0);
        }
        PublishLink(s.RunOnline);
        return;
    }
    // After the last link the run's result shows: an error in any link
    // makes it an FTP error.
    qint16 result;
    if (s.gFTPError) {
        result = LinkStatus::FtpError;
        m_context.state.gDisconnected = true;
    } else if (s.RunOnline) {
        result = LinkStatus::Online;
    } else {
        result = LinkStatus::Offline;
    }
    emit runFinished(result);
    m_context.state.gOldKestrixstate = result;
    ShowLinkStatus(result);
}

void PublishRun::FatalTimeout()
{
    PublishState &s = m_state;
    UploadTimer().stop();
    emit linkTimedOut();
    // Every wait of the attempt ends, and no upload follows.
    enterStep(stoppedFrom(m_step));
    if (m_ftp.connectionState() != ConnectionState::Disconnected) {
        m_ftp.cancel();
        m_ftp.quit();
    }
    ShowLinkStatus(LinkStatus::Timeout);
    TimerFatal().stop();
    // With the line up the run moves on to the next link; without it the
    // address probe watches for the line to come back.
    if (m_context.ConnectionUp()) {
        if (s.gLink == 0)
            return;
        m_context.state.gDisconnected = true;
        NextLink();
    } else {
        emit reconnectWatchNeeded();
    }
}

void PublishRun::abortRun()
{
    if (m_state.gLink == 0)
        return;
    setLinkIcon(m_state.gLink, Picture::IconERROR);
    m_state.gLink = 0;
    // The pause after an upload belongs to the run aborted: left running,
    // its tick would end the attempt of a run started right after (the
    // address watcher starts one at once when the route comes back).
    DisconnectTimer().stop();
    FatalTimeout();
}

void PublishRun::ShowLinkStatus(qint16 code)
{
    recordStatus(code);
    reportStatus(code);
}

// What the run keeps of a status: the link's last one, and whether any
// attempt of the run has failed (a retry that succeeds does not undo it).
void PublishRun::recordStatus(qint16 code)
{
    PublishState &s = m_state;
    if (s.gLink != 0)
        m_context.links[s.gLink].LastStatus = code;
    if (LinkStatus::isError(code))
        s.gFTPError = true;
}

// The one place a status shows: the status line and the shared state, the
// log, the tray and the window icon.
void PublishRun::reportStatus(qint16 code)
{
    const PublishState &s = m_state;
    m_context.state.gKestrixstate = code;

    const QString text = LinkStatus::text(code);
    if (!text.isEmpty())
        m_context.model.setText(Control::Kestrixstatus, text);

    QString suffix;
    if ((code == LinkStatus::Timeout || code == LinkStatus::FtpError) && s.gLink != 0) {
        suffix = m_context.links[s.gLink].RemoteHost + QStringLiteral(" (link #") + QString::number(s.gLink)
            + QLatin1Char(')');
    }
    if (m_context.settings.LOGLink)
        m_log.WriteLog(m_context.model.text(Control::Kestrixstatus) + QLatin1Char(' ') + suffix);
    // An online result outside a run sends the window to the tray when
    // AutoTray asks for it.
    if (s.gLink == 0 && code == LinkStatus::Online && !m_display.state().InTray)
        m_display.ToggleTray();
    m_display.UpdateStateIcon();
}

// Why the attempt failed: in panel 3 until the next connection, and in the
// log beside the status line it explains.
void PublishRun::showFailureReason(int number, const QString &description)
{
    m_context.model.setText(Control::StatusPanel3, withKind(description));
    m_reasonShown = true;
    if (m_context.settings.LOGLink && SlotTable<LinkProfile>::isSlot(m_state.gLink)) {
        m_log.WriteLog(m_ftp.kindName() + QStringLiteral(" ERROR[") + m_context.links[m_state.gLink].RemoteHost + QLatin1Char(']')
                       + QString::number(number) + QLatin1Char(':') + description);
    }
}

// The component's last reply in panel 3, unless a failure's reason stands
// there.
void PublishRun::showLastReply()
{
    if (!m_reasonShown)
        m_context.model.setText(Control::StatusPanel3, withKind(m_ftp.lastReply()));
}

// Panel 3 names the transport of every kind but FTP, whose replies speak
// for themselves.
QString PublishRun::withKind(const QString &text) const
{
    const QString kind = m_ftp.kindName();
    if (text.isEmpty() || kind == QLatin1String("FTP"))
        return text;
    return kind + QStringLiteral(": ") + text;
}

void PublishRun::onFtpError(int number, const QString &description)
{
    showFailureReason(number, description);
    const bool mail = TotalMessageCount(m_context.mailboxes) > 0;
    m_context.model.setWindowIcon(mail ? Picture::IconERRORmail : Picture::IconERROR);
    ShowLinkStatus(LinkStatus::FtpError);
    // No upload follows an error of the log-on or after it.
    if (m_step == Step::LoggingOn || m_step == Step::LoggedOn)
        enterStep(Step::Failed);
    setLinkIcon(m_state.gLink, Picture::IconERROR);
}

void PublishRun::onFtpStateChanged(int state)
{
    MainWindowModel &model = m_context.model;
    model.setText(Control::StatusPanel1, connectionStateName(ConnectionState(state)));
    showLastReply();
    // FTP's protocol trace goes to the mail category of the log.
    if (m_context.settings.LOGMail) {
        m_log.WriteLog(m_ftp.kindName() + QLatin1Char(' ') + model.text(Control::StatusPanel1) + QStringLiteral(" | ")
                                 + model.text(Control::StatusPanel3));
    }
}

void PublishRun::onFtpProtocolStateChanged(int state)
{
    MainWindowModel &model = m_context.model;
    const QString name = protocolStateName(state);
    if (!name.isEmpty())
        model.setText(Control::StatusPanel2, name);
    showLastReply();
    if (m_context.settings.LOGMail) {
        m_log.WriteLog(m_ftp.kindName() + QLatin1Char(' ') + model.text(Control::StatusPanel2) + QStringLiteral(" | ")
                                 + model.text(Control::StatusPanel3));
    }
}
