#include "PublishRun.h"

#include "LinkStatus.h"

#include "core/Tracker.h"
#include "feedback/EventLog.h"
#include "feedback/StatusDisplay.h"

PublishRun::PublishRun(Tracker &tracker)
    : m_tracker(tracker)
{
}

void PublishRun::GoOnline(int slot)
{
    Q_UNUSED(slot) // publishing runs are not built yet
}

void PublishRun::GoOffline(int slot)
{
    Q_UNUSED(slot) // publishing runs are not built yet
}

void PublishRun::AbortAll()
{
    // Nothing runs yet that could be aborted.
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

void PublishRun::onTimerFatal() {}
void PublishRun::onUploadTimer() {}
void PublishRun::onDisconnectTimer() {}

void PublishRun::onFtpError(int, const QString &) {}
void PublishRun::onFtpStateChanged() {}
void PublishRun::onFtpProtocolStateChanged(int) {}
void PublishRun::onFtpLogonComplete() {}
void PublishRun::onFtpTransferProgress(int, qint64) {}
