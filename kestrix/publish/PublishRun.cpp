#include "PublishRun.h"

#include "LinkStatus.h"
#include "AddressProbe.h"

#include "clock/ClockSync.h"
#include "core/LeadingNumber.h"
#include "core/Scheduler.h"
#include "core/Tracker.h"
#include "feedback/EventLog.h"
#include "feedback/StatusDisplay.h"
#include "mail/MailCheck.h"

#include <algorithm>

namespace {

bool isConnecting(ConnectionState s)
{
    return s == ConnectionState::Resolving || s == ConnectionState::Resolved || s == ConnectionState::Connecting;
}

} // namespace

PublishRun::PublishRun(Tracker &tracker)
    : m_tracker(tracker), m_renderer(tracker)
{
    m_pauseTimer = m_tracker.scheduler().createTimer([this] {
        m_pauseTimer->stop();
        m_tracker.handle([this] { m_pauseOver = true; });
    });
}

PublishRun::~PublishRun() = default;

void PublishRun::setLinkIcon(int slot, Picture picture)
{
    if (SlotTable<LinkProfile>::isSlot(slot))
        m_tracker.model.setPicture(linkBox(slot), picture);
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
    TrackerState &s = m_tracker.state;
    FtpClient &ftp = m_tracker.FTP();
    // 1.
    if (ftp.connectionState() != ConnectionState::Disconnected || s.RunStarting || s.gLink != 0)
        AbortAll();
    // 2.
    if (slot == 0) {
        s.gSingleONOFFline = false;
        s.gLink = 0;
        for (int n = 1; n <= SlotCount; ++n) {
            if (m_tracker.links[n].Active) {
                s.gLink = qint16(n);
                break;
            }
        }
        if (s.gLink == 0)
            return;
    } else {
        if (!SlotTable<LinkProfile>::isSlot(slot) || !m_tracker.links[slot].Active)
            return;
        s.gLink = qint16(slot);
        s.gSingleONOFFline = true;
    }
    // 3.
    if (!m_tracker.ConnectionUp()) {
        m_tracker.model.setText(Control::StatusPanel3, QStringLiteral("FTP AutoSense"));
        s.gLink = 0;
        return;
    }
    // 4.
    const LinkProfile &link = m_tracker.links[s.gLink];
    s.gRetryCount = link.RetryImmediate ? link.RetryCount : qint16(0);
    s.gFTPError = false;
    // 5.
    PublishLink(online);
}

void PublishRun::PublishLink(bool online)
{
    TrackerState &s = m_tracker.state;
    if (s.RunStarting)
        return;
    s.RenderFailed = false;
    s.RunOnline = online;
    m_renderer.RenderPage();
    if (!s.RenderFailed) {
        ShowLinkStatus(online ? LinkStatus::GoingOnline : LinkStatus::GoingOffline);
        OpenLinkConnection();
    }
    s.RenderFailed = false;
}

int PublishRun::stepTimeout(bool online)
{
    const Control box = online ? Control::LogonTimeout : Control::LogoffTimeout;
    const auto whole = wholeNumber<qint32>(m_tracker.model.text(box));
    // A number beyond a 32-bit integer gives a fixed value per direction.
    const int seconds = whole ? std::clamp(*whole, 10, 65) : (online ? 60 : 30);
    m_tracker.model.setText(box, QString::number(seconds));
    return seconds;
}

void PublishRun::OpenLinkConnection()
{
    TrackerState &s = m_tracker.state;
    FtpClient &ftp = m_tracker.FTP();
    // 1.
    if (ftp.connectionState() != ConnectionState::Disconnected || s.RunStarting || s.gLink == 0) {
        ShowLinkStatus(LinkStatus::FailedRetry);
        return;
    }
    // 2.
    s.RunStarting = true;
    setLinkIcon(s.gLink, Picture::IconBUSY);
    s.StopRequested = false;
    const quint64 attempt = ++m_attempt;
    // 3. and 4.
    m_tracker.TimerFatal().restart(stepTimeout(s.RunOnline) * 1000);
    // 5. A Connect refused at once leaves state 6: taken as a failed
    // connection below.
    const CallResult connected = ftp.connectToHost(m_tracker.links[s.gLink].RemoteHost);
    Q_UNUSED(connected)
    // 6.
    m_tracker.waits().until(
        [this, attempt] {
            return !isCurrent(attempt) || !isConnecting(m_tracker.FTP().connectionState())
                || m_tracker.state.StopRequested;
        },
        [this, attempt] {
            if (!isCurrent(attempt))
                return;
            TrackerState &st = m_tracker.state;
            // 7.
            if (st.StopRequested) {
                st.RunStarting = false; // the time-out has done what is needed
                return;
            }
            if (m_tracker.FTP().connectionState() == ConnectionState::Connected) {
                authenticateWhenGreeted(attempt);
                return;
            }
            m_tracker.FTP().quit();
            ShowLinkStatus(LinkStatus::FtpError);
            // 8.
            st.RunStarting = false;
        });
}

void PublishRun::authenticateWhenGreeted(quint64 attempt)
{
    m_tracker.waits().until(
        [this, attempt] {
            const FtpClient &ftp = m_tracker.FTP();
            return !isCurrent(attempt) || ftp.connectionState() != ConnectionState::Connected
                || ftp.protocolState() != ProtocolState::Base || m_tracker.state.StopRequested;
        },
        [this, attempt] {
            if (!isCurrent(attempt))
                return;
            TrackerState &st = m_tracker.state;
            if (!st.StopRequested && SlotTable<LinkProfile>::isSlot(st.gLink)) {
                const LinkProfile &link = m_tracker.links[st.gLink];
                const CallResult result = m_tracker.FTP().authenticate(link.Login, link.Password);
                if (!result)
                    onFtpError(result.code, result.description);
            }
            // 8.
            st.RunStarting = false;
        });
}

void PublishRun::onFtpLogonComplete()
{
    m_tracker.model.setText(Control::StatusPanel3, m_tracker.FTP().lastReply());
    armUploadTimer();
    ShowLinkStatus(LinkStatus::Authenticated);
}

void PublishRun::armUploadTimer()
{
    Timer &timer = m_tracker.UploadTimer();
    if (timer.isActive())
        return;
    timer.setInterval(2000);
    timer.start();
}

void PublishRun::onUploadTimer()
{
    TrackerState &s = m_tracker.state;
    // 1.
    if (s.RunStarting)
        return;
    // 2.
    m_tracker.UploadTimer().stop();
    // 3.
    if (s.gLink == 0) {
        FatalTimeout();
        return;
    }
    // 4.
    const qint16 status = m_tracker.links[s.gLink].LastStatus;
    if (status == LinkStatus::Uploading)
        return;
    const qint16 done = s.RunOnline ? LinkStatus::Online : LinkStatus::Offline;
    if (status == done)
        return;
    UploadPage();
    // 5.
    if (!s.StopRequested)
        armUploadTimer();
}

void PublishRun::UploadPage()
{
    TrackerState &s = m_tracker.state;
    // 1.
    if (m_tracker.FTP().connectionState() != ConnectionState::Connected || s.RenderFailed || s.RunStarting
        || s.gLink == 0 || m_tracker.links[s.gLink].LastStatus != LinkStatus::Authenticated)
        return;
    // 2.
    s.RunStarting = true;
    const quint64 attempt = m_attempt;
    // 3. The pause lets pending events run; Abort among them.
    m_pauseOver = false;
    m_pauseTimer->restart(1000);
    m_tracker.waits().until([this, attempt] { return m_pauseOver || !isCurrent(attempt); },
                            [this, attempt] {
                                TrackerState &st = m_tracker.state;
                                // 4.
                                if (!isCurrent(attempt) || st.StopRequested || st.gLink == 0)
                                    return;
                                // 5.
                                const LinkProfile &link = m_tracker.links[st.gLink];
                                const CallResult put = m_tracker.FTP().putFile(link.LocalFile, link.RemoteFile);
                                if (!put) {
                                    st.RenderFailed = true;
                                    st.StopRequested = true;
                                    ShowLinkStatus(LinkStatus::FtpError);
                                }
                            });
}

void PublishRun::onFtpTransferProgress(int transferState, qint64 bytes)
{
    TrackerState &s = m_tracker.state;
    MainWindowModel &model = m_tracker.model;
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
        m_tracker.UploadTimer().stop();
        if (m_tracker.settings.LOGLink && s.gLink != 0) {
            const LinkProfile &link = m_tracker.links[s.gLink];
            EventLog &log = m_tracker.log();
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
        m_tracker.DisconnectTimer().restart(500);
        s.StopRequested = false;
        s.RunStarting = false;
        break;
    }
    default:
        break;
    }
}

void PublishRun::onDisconnectTimer()
{
    if (m_tracker.state.RunStarting)
        return;
    m_tracker.DisconnectTimer().stop();
    NextLink();
}

void PublishRun::NextLink()
{
    TrackerState &s = m_tracker.state;
    // 1.
    if (s.RunStarting)
        return;
    // 2.
    if (!m_tracker.FTP().isIdle()) {
        m_tracker.UploadTimer().stop();
        m_tracker.DisconnectTimer().stop();
        const quint64 attempt = ++m_attempt;
        m_tracker.waits().until(
            [this, attempt] { return !isCurrent(attempt) || !m_tracker.FTP().isBusy() || m_tracker.state.StopRequested; },
            [this, attempt] {
                if (!isCurrent(attempt))
                    return;
                m_tracker.FTP().quit();
                m_tracker.waits().until(
                    [this, attempt] {
                        return !isCurrent(attempt) || m_tracker.FTP().isIdle() || m_tracker.state.StopRequested;
                    },
                    [this, attempt] {
                        if (isCurrent(attempt))
                            settleLink();
                    });
            });
        return;
    }
    settleLink();
}

// NextLink from step 3 on, once the FTP component is idle.
void PublishRun::settleLink()
{
    TrackerState &s = m_tracker.state;
    // 3.
    m_tracker.TimerFatal().stop();
    // 4.
    const int p = s.gLink;
    if (p == 0)
        return;
    ++m_attempt; // whatever still waits on the old attempt is over
    // 5.
    const LinkProfile &link = m_tracker.links[p];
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
        s.gDisconnected = true;
    }
    // 6.
    int next = 0;
    if (retry && link.Active) {
        next = p;
    } else {
        for (int n = p + 1; n <= SlotCount; ++n) {
            if (m_tracker.links[n].Active) {
                next = n;
                break;
            }
        }
    }
    // 7.
    if (s.gSingleONOFFline && next != p) {
        s.gLink = 0;
        s.gSingleONOFFline = false;
    } else {
        s.gLink = qint16(next);
    }
    // 8.
    if (s.gLink != 0) {
        if (s.gLink != p) {
            const LinkProfile &nextLink = m_tracker.links[s.gLink];
            s.gRetryCount = nextLink.RetryImmediate ? nextLink.RetryCount : qint16(0);
        }
        PublishLink(s.RunOnline);
        return;
    }
    // 9.
    qint16 result;
    if (s.gFTPError) {
        result = LinkStatus::FtpError;
        s.gDisconnected = true;
    } else if (s.RunOnline) {
        result = LinkStatus::Online;
        if (m_tracker.settings.NTPactive && m_tracker.settings.AutoSyncOnline)
            m_tracker.clockSync().SynchronizeClock();
    } else {
        result = LinkStatus::Offline;
    }
    s.gOldKestrixstate = result;
    ShowLinkStatus(result);
}

void PublishRun::FatalTimeout()
{
    TrackerState &s = m_tracker.state;
    // 1.
    m_tracker.UploadTimer().stop();
    m_tracker.TimerReconnect().stop();
    // 2.
    s.RenderFailed = true;
    s.RunStarting = false;
    s.StopRequested = true;
    // 3.
    if (m_tracker.FTP().connectionState() != ConnectionState::Disconnected) {
        m_tracker.FTP().cancel();
        m_tracker.FTP().quit();
    }
    // 4.
    ShowLinkStatus(LinkStatus::Timeout);
    // 5.
    m_tracker.TimerFatal().stop();
    // 6.
    if (m_tracker.ConnectionUp()) {
        if (s.gLink == 0)
            return;
        s.gDisconnected = true;
        NextLink();
    } else {
        m_tracker.addressProbe().ArmReconnectWatch();
    }
}

void PublishRun::AbortAll()
{
    TrackerState &s = m_tracker.state;
    // 1.
    if (s.gLink != 0) {
        setLinkIcon(s.gLink, Picture::IconERROR);
        s.gLink = 0;
        FatalTimeout();
    }
    // 2.
    if (s.gMail > 0) {
        s.gMail = 0;
        m_tracker.mail().EndMailVisit();
    }
    // 3.
    if (m_tracker.NTP().state() != 0) {
        m_tracker.NTP().close();
        m_tracker.model.setText(Control::StatusPanel1, QStringLiteral("Disconnected"));
    }
    // 4.
    m_tracker.TimerNTP().stop();
}

void PublishRun::ShowLinkStatus(qint16 code)
{
    TrackerState &s = m_tracker.state;
    s.gKestrixstate = code;

    const QString text = LinkStatus::text(code);
    if (!text.isEmpty())
        m_tracker.model.setText(Control::Kestrixstatus, text);

    QString suffix;
    if ((code == LinkStatus::Timeout || code == LinkStatus::FtpError) && s.gLink != 0) {
        suffix = m_tracker.links[s.gLink].RemoteHost + QStringLiteral(" (link #") + QString::number(s.gLink)
            + QLatin1Char(')');
    }
    if (s.gLink != 0)
        m_tracker.links[s.gLink].LastStatus = code;
    if (LinkStatus::isError(code))
        s.gFTPError = true;
    if (m_tracker.settings.LOGLink)
        m_tracker.log().WriteLog(m_tracker.model.text(Control::Kestrixstatus) + QLatin1Char(' ') + suffix);
    if (s.gLink == 0 && code == LinkStatus::Online && !s.InTray)
        m_tracker.statusDisplay().ToggleTray();
    m_tracker.statusDisplay().UpdateStateIcon();
}

void PublishRun::onFtpError(int number, const QString &description)
{
    Q_UNUSED(number)
    TrackerState &s = m_tracker.state;
    m_tracker.model.setText(Control::StatusPanel3, description);
    const bool mail = m_tracker.mail().TotalMessageCount() > 0;
    m_tracker.model.setWindowIcon(mail ? Picture::IconERRORmail : Picture::IconERROR);
    ShowLinkStatus(LinkStatus::FtpError);
    s.RenderFailed = true;
    setLinkIcon(s.gLink, Picture::IconERROR);
}

void PublishRun::onFtpStateChanged()
{
    const FtpClient &ftp = m_tracker.FTP();
    MainWindowModel &model = m_tracker.model;
    model.setText(Control::StatusPanel1, ftp.connectionStateText());
    model.setText(Control::StatusPanel3, ftp.lastReply());
    if (m_tracker.settings.LOGMail) {
        m_tracker.log().WriteLog(QStringLiteral("FTP ") + model.text(Control::StatusPanel1) + QStringLiteral(" | ")
                                 + model.text(Control::StatusPanel3));
    }
}

void PublishRun::onFtpProtocolStateChanged(int state)
{
    MainWindowModel &model = m_tracker.model;
    const QString name = protocolStateName(state);
    if (!name.isEmpty())
        model.setText(Control::StatusPanel2, name);
    model.setText(Control::StatusPanel3, m_tracker.FTP().lastReply());
    if (m_tracker.settings.LOGMail) {
        m_tracker.log().WriteLog(QStringLiteral("FTP ") + model.text(Control::StatusPanel2) + QStringLiteral(" | ")
                                 + model.text(Control::StatusPanel3));
    }
}
