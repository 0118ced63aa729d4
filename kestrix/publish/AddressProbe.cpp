#include "AddressProbe.h"

#include "LinkStatus.h"
#include "ProbeEndpoint.h"
#include "PublishRun.h"

#include "clock/ClockSync.h"
#include "core/Clock.h"
#include "core/DialUp.h"
#include "core/LocaleFormats.h"
#include "core/Scheduler.h"
#include "core/Tracker.h"
#include "feedback/EventLog.h"
#include "feedback/StatusDisplay.h"
#include "mail/MailCheck.h"

namespace {

const QString NoAddress = QStringLiteral("127.0.0.1");

} // namespace

AddressProbe::AddressProbe(Tracker &tracker)
    : m_tracker(tracker)
{
    setDialUpCounter({});
}

void AddressProbe::setDialUpCounter(DialUpCounter counter)
{
    if (!counter)
        counter = [this] { return m_tracker.dialUp().CountDialUpConnections(); };
    m_countDialUp = std::move(counter);
}

void AddressProbe::ArmReconnectWatch()
{
    m_tracker.TimerReconnect().restart(WatchInterval);
}

void AddressProbe::closeSocket()
{
    // Closing is a cleanup call: it reports nothing, and nothing it does
    // may count as the machine being cut off.
    TrackerState &s = m_tracker.state;
    const bool disconnected = s.gDisconnected;
    m_tracker.TCPSocket().close();
    s.gDisconnected = disconnected;
}

void AddressProbe::stepBack()
{
    qint16 &last = m_tracker.state.gLastConnection;
    if (last > 0)
        --last;
    else if (last < 0)
        ++last;
}

QString AddressProbe::generalDateTime() const
{
    const QLocale locale = m_tracker.clock().locale();
    const QDateTime now = m_tracker.clock().now();
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(now.time(), longTimeFormat(locale));
}

void AddressProbe::onTimerReconnect()
{
    m_tracker.TimerReconnect().stop();
    // The previous connect neither succeeded nor failed in time.
    if (m_tracker.state.gReconnecting)
        m_tracker.state.gDisconnected = true;
    ProbeAddress();
}

void AddressProbe::ProbeAddress()
{
    TrackerState &s = m_tracker.state;
    MainWindowModel &model = m_tracker.model;
    // 1.
    s.gReconnecting = false;
    const qint16 previous = s.gLastConnection;
    // 2.
    if (m_tracker.TCPSocket().state() != 0)
        closeSocket();
    // 3. The next probe comes in 15 seconds unless a notice changes that.
    ArmReconnectWatch();
    // 4. Red first: the abort sees the connection as down, so a run it
    // ends is left for the probe instead of moving on to the next link.
    model.setBackground(Control::LastUpdate, LostColour);
    m_tracker.publish().AbortAll();
    model.setText(Control::LastUpdate, QStringLiteral("not connected"));
    model.setBackground(Control::LastUpdate, ProbingColour);
    // 5.
    s.gKestrixstate = LinkStatus::AddressLost;
    m_tracker.statusDisplay().UpdateStateIcon();
    // 6.
    if (s.gLastConnection > SlotCount || s.gLastConnection < -SlotCount)
        s.gLastConnection = 0;
    // 7. Without a dial-up connection up, contacting a server could make
    // the system dial. A count that fails lets the probe go ahead.
    if (!m_tracker.settings.DialOnDemand) {
        const std::optional<int> connections = m_countDialUp();
        if (connections && *connections < 1)
            return;
    }
    // 8.
    connectNextTarget(previous);
}

void AddressProbe::connectNextTarget(qint16 previous)
{
    TrackerState &s = m_tracker.state;
    qint16 &last = s.gLastConnection;
    // The active links above the last target, then the active mailboxes;
    // a connect refused at once moves on to the next candidate.
    if (last >= 0 && last < SlotCount) {
        for (int j = last + 1; j <= SlotCount; ++j) {
            if (m_tracker.links[j].Active && startConnect(qint16(j)))
                return;
        }
        last = 0;
    }
    if (last <= 0 && last > -SlotCount) {
        for (int i = 1 - last; i <= SlotCount; ++i) {
            if (m_tracker.mailboxes[i].POPActive && startConnect(qint16(-i)))
                return;
        }
        if (previous == 0)
            m_tracker.model.setText(Control::LastUpdate, QStringLiteral("no active FTP/POP available"));
        last = 0;
        return;
    }
    // Behind slot 5 comes one probe that contacts nothing.
    last = 0;
}

bool AddressProbe::startConnect(qint16 target)
{
    TrackerState &s = m_tracker.state;
    s.gLastConnection = target;
    s.gReconnecting = true;
    const ProbeEndpoint endpoint = target > 0 ? ProbeEndpoint::forLink(m_tracker.links[target].RemoteHost)
                                              : ProbeEndpoint::forMailbox(m_tracker.mailboxes[-target].POPServer);
    return bool(m_tracker.TCPSocket().connectToHost(endpoint.host, endpoint.port));
}

void AddressProbe::onConnected()
{
    TrackerState &s = m_tracker.state;
    MainWindowModel &model = m_tracker.model;
    TcpClient &socket = m_tracker.TCPSocket();
    const bool logLink = m_tracker.settings.LOGLink;
    // 1.
    if (logLink)
        m_tracker.log().WriteLog(QStringLiteral("TCP connected to ") + socket.remoteHost());
    // 2.
    s.gReconnecting = false;
    // 3. A socket the peer has already dropped again has no local address
    // left; it shows as no address rather than as an empty one.
    QString address = socket.localAddress();
    if (address.isEmpty())
        address = NoAddress;
    model.setText(Control::LocalHost, address);
    // 4.
    if (address != s.gOldIP) {
        if (model.isChecked(Control::AutoONline) && s.gDisconnected)
            s.gNeedONline = true;
        if (logLink) {
            m_tracker.log().WriteLog(QStringLiteral("local IP changed from ") + s.gOldIP + QStringLiteral(" to ")
                                     + address);
        }
    }
    // 5. The status line shows the last run's result again, or keeps its
    // text while an online run is due.
    if (!s.gNeedONline)
        s.gKestrixstate = s.gOldKestrixstate;
    m_tracker.publish().ShowLinkStatus(s.gKestrixstate);
    // 6.
    if (address != NoAddress)
        s.gOldIP = address;
    // 7. The held connection is the watch from now on.
    m_tracker.TimerReconnect().stop();
    // 8.
    model.setBackground(Control::LastUpdate, ConnectedColour);
    // 9.
    if (s.gNeedTimeSync) {
        s.gNeedTimeSync = false;
        m_tracker.clockSync().SynchronizeClock();
    }
    // 10.
    const qint16 last = s.gLastConnection;
    const QString source = last >= 0 ? QStringLiteral(" (link#") + QString::number(last)
                                     : QStringLiteral(" (mail#") + QString::number(-last);
    model.setText(Control::LastUpdate, generalDateTime() + source + QLatin1Char(')'));
    // 11.
    if (s.gNeedONline) {
        s.gNeedONline = false;
        m_tracker.publish().GoOnline();
    }
    // 12.
    if (s.gNeedMailCheck) {
        s.gNeedMailCheck = false;
        m_tracker.mail().CheckMail();
    }
    // 13.
    s.gDisconnected = false;
    // 14.
    m_tracker.statusDisplay().UpdateStateIcon();
}

void AddressProbe::onDataArrival(qint64 bytes)
{
    // The watched line carries only the server's greeting, which nobody
    // reads; dropping it keeps the component's receive buffer from filling
    // up and cutting the line.
    TcpClient &socket = m_tracker.TCPSocket();
    for (qint64 n = qMin(bytes, socket.bytesAvailable()); n > 0; --n)
        socket.readByte();
}

void AddressProbe::onClosedByPeer()
{
    // 1.
    m_tracker.model.setText(Control::LocalHost, NoAddress);
    // 2.
    if (m_tracker.settings.LOGLink)
        m_tracker.log().WriteLog(QStringLiteral("TCP disconnected from ") + m_tracker.TCPSocket().remoteHost());
    lineClosed();
}

void AddressProbe::closedLocally()
{
    m_tracker.model.setText(Control::LocalHost, NoAddress);
    lineClosed();
}

// What follows the end of the held connection, whoever ended it.
void AddressProbe::lineClosed()
{
    MainWindowModel &model = m_tracker.model;
    // 3. The text stays.
    model.setBackground(Control::LastUpdate, LostColour);
    // 4.
    if (!m_tracker.TimerReconnect().isActive())
        stepBack();
    // 5.
    m_tracker.TimerReconnect().restart(ReconnectDelay);
}

void AddressProbe::onError(int number, const QString &description)
{
    Q_UNUSED(number)
    Q_UNUSED(description)
    TrackerState &s = m_tracker.state;
    MainWindowModel &model = m_tracker.model;
    // 1.
    model.setText(Control::LocalHost, NoAddress);
    // 2.
    if (m_tracker.settings.LOGLink)
        m_tracker.log().WriteLog(QStringLiteral("TCP lost connection to ") + m_tracker.TCPSocket().remoteHost());
    // 3.
    const bool mail = m_tracker.mail().TotalMessageCount() > 0;
    model.setWindowIcon(mail ? Picture::IconERRORmail : Picture::IconERROR);
    // 4.
    s.gDisconnected = model.isChecked(Control::AutoONline);
    // 5.
    ArmReconnectWatch();
    // 6. A probe connect failed: the probe's own texts stay.
    if (s.gReconnecting)
        return;
    // 7. The established connection broke.
    model.setText(Control::LastUpdate, QStringLiteral("connection lost [reconnect active]"));
    model.setBackground(Control::LastUpdate, LostColour);
}

void AddressProbe::RefreshAddress()
{
    Timer &timer = m_tracker.TimerReconnect();
    MainWindowModel &model = m_tracker.model;
    // 1.
    timer.stop();
    // 2.
    model.setText(Control::LastUpdate, QStringLiteral("refreshing IP"));
    model.setBackground(Control::LastUpdate, LostColour);
    // 3.
    if (m_tracker.TCPSocket().state() != 0) {
        closeSocket();
        timer.restart(ReconnectDelay);
    } else {
        timer.restart(FirstProbeDelay);
    }
    // 4.
    stepBack();
}
