#include "AddressProbe.h"

#include "ProbeEndpoint.h"
#include "PublicAddressDiscovery.h"
#include "PublishRun.h"

#include "core/AddressWatcher.h"
#include "core/Clock.h"
#include "core/LinkStatus.h"
#include "core/LocaleFormats.h"
#include "core/MailSummary.h"
#include "core/PublishKinds.h"
#include "core/Scheduler.h"
#include "core/TcpClient.h"
#include "feedback/EventLog.h"
#include "feedback/StatusDisplay.h"

#include <QPointer>

namespace {

const QString NoAddress = QStringLiteral("127.0.0.1");

// A count given up without an answer could not be had.
std::optional<int> answerOf(const QFuture<std::optional<int>> &count)
{
    if (count.isCanceled() || count.resultCount() < 1)
        return std::nullopt;
    return count.result();
}

} // namespace

AddressProbe::AddressProbe(const FeatureContext &context, LineState &line, TcpClient &socket, EventLog &log,
                           StatusDisplay &display, PublishRun &run, DialUpCounter systemCount)
    : m_context(context)
    , m_line(line)
    , m_socket(socket)
    , m_log(log)
    , m_display(display)
    , m_run(run)
    , m_countDialUp(std::move(systemCount))
{
    if (!m_countDialUp)
        m_countDialUp = [] { return QtFuture::makeReadyFuture(std::optional<int>()); };
    m_timerReconnect = m_context.makeTimer(QStringLiteral("TimerReconnect"), [this] { onTimerReconnect(); });
}

AddressProbe::~AddressProbe() = default;

void AddressProbe::setDiscovery(PublicAddressDiscovery *discovery)
{
    if (m_discovery)
        m_discovery->disconnect(this);
    m_discovery = discovery;
    if (!m_discovery)
        return;
    connect(m_discovery, &PublicAddressDiscovery::addressFound, this, &AddressProbe::addressKnown);
    connect(m_discovery, &PublicAddressDiscovery::addressMissing, this, &AddressProbe::publicAddressMissing);
    connect(m_discovery, &PublicAddressDiscovery::addressChanged, this, &AddressProbe::publicAddressChanged);
}

void AddressProbe::setWatcher(AddressWatcher *watcher)
{
    m_watcher = watcher;
    m_watching = false;
}

bool AddressProbe::holdsConnection() const
{
    for (int j = 1; j <= SlotCount; ++j) {
        const LinkProfile &link = m_context.links[j];
        if (link.Active && PublishKinds::isFtpKind(link.RemoteHost))
            return true;
    }
    for (int i = 1; i <= SlotCount; ++i) {
        if (m_context.mailboxes[i].POPActive)
            return true;
    }
    return false;
}

bool AddressProbe::followsWatcher() const
{
    if (!m_watcher || holdsConnection())
        return false;
    // A link of another kind, or a DNS name: something needs the address,
    // and no server is there to hold a line to.
    for (int j = 1; j <= SlotCount; ++j) {
        if (m_context.links[j].Active || m_context.dnsNames[j].isSet())
            return true;
    }
    return false;
}

void AddressProbe::stopDiscovery()
{
    if (m_discovery)
        m_discovery->stop();
}

void AddressProbe::showNoAddress()
{
    m_context.model.setText(Control::LocalHost, NoAddress);
    m_context.model.setToolTip(Control::LocalHost, QString());
}

Colour AddressProbe::colourOf(LineState::Moment moment)
{
    switch (moment) {
    case LineState::Moment::Starting:
    case LineState::Moment::Connected:
        return ConnectedColour;
    case LineState::Moment::Lost:
        return LostColour;
    case LineState::Moment::NotConnected:
    case LineState::Moment::AskingPublicAddress:
        break;
    }
    return ProbingColour;
}

void AddressProbe::setLine(LineState::Moment moment)
{
    m_context.model.setBackground(Control::LastUpdate, colourOf(moment));
    if (m_line.set(moment))
        emit lineStateChanged(moment);
}

void AddressProbe::start()
{
    m_state.gOldIP = NoAddress;
    m_state.gLastConnection = 0;
    m_state.gNeedONline = m_context.model.isChecked(Control::AutoONline);
    m_state.gNeedMailCheck = m_context.model.isChecked(Control::MailCheckStartup);
    m_state.gNeedTimeSync = m_context.settings.NTPactive && m_context.settings.AutoSyncStartup;
    TimerReconnect().setInterval(FirstProbeDelay);
    TimerReconnect().start();
    if (m_watcher && !m_watching) {
        QString why;
        m_watching = m_watcher->start(&why);
        if (!m_watching && m_context.settings.LOGLink)
            m_log.WriteLog(QStringLiteral("route watch unavailable: ") + why);
    }
}

void AddressProbe::shutdown()
{
    holdStill();
    shutdownWatcher();
}

void AddressProbe::holdStill()
{
    TimerReconnect().stop();
}

void AddressProbe::shutdownWatcher()
{
    if (m_watcher && m_watching)
        m_watcher->stop();
    m_watching = false;
}

void AddressProbe::ArmReconnectWatch()
{
    TimerReconnect().restart(WatchInterval);
}

void AddressProbe::runInterrupted(bool online, int slot)
{
    m_state.RerunDue = true;
    m_state.RerunOnline = online;
    m_state.RerunSlot = slot;
}

void AddressProbe::closeSocket()
{
    // Closing is a cleanup call: it reports nothing, and nothing it does
    // may count as the machine being cut off.
    TrackerState &s = m_context.state;
    const bool disconnected = s.gDisconnected;
    m_socket.close();
    s.gDisconnected = disconnected;
}

void AddressProbe::stepBack()
{
    qint16 &last = m_state.gLastConnection;
    if (last > 0)
        --last;
    else if (last < 0)
        ++last;
}

QString AddressProbe::generalDateTime() const
{
    const QLocale locale = m_context.clock.locale();
    const QDateTime now = m_context.clock.now();
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(now.time(), longTimeFormat(locale));
}

void AddressProbe::onTimerReconnect()
{
    TimerReconnect().stop();
    // The previous connect neither succeeded nor failed in time.
    if (m_state.gReconnecting)
        m_context.state.gDisconnected = true;
    ProbeAddress();
}

void AddressProbe::ProbeAddress()
{
    ProbeState &s = m_state;
    MainWindowModel &model = m_context.model;
    s.gReconnecting = false;
    const qint16 previous = s.gLastConnection;
    stopDiscovery();
    // A probe always starts from a closed socket.
    if (m_socket.state() != 0)
        closeSocket();
    // The next probe comes in 15 seconds unless a notice changes that.
    ArmReconnectWatch();
    // Red first: the abort sees the connection as down, so a run it ends
    // is left for the probe instead of moving on to the next link.
    setLine(LineState::Moment::Lost);
    emit lineLost();
    model.setText(Control::LastUpdate, QStringLiteral("not connected"));
    setLine(LineState::Moment::NotConnected);
    m_context.state.gKestrixstate = LinkStatus::AddressLost;
    m_display.UpdateStateIcon();
    // A rotation position out of range starts the rotation over.
    if (s.gLastConnection > SlotCount || s.gLastConnection < -SlotCount)
        s.gLastConnection = 0;
    // Nothing is contacted, so nothing could make the system dial.
    if (followsWatcher()) {
        probeByWatcher();
        return;
    }
    // Without a connection up, contacting a server could make the system
    // dial; with DialOnDemand that is what the user wants.
    if (m_context.settings.DialOnDemand)
        connectNextTarget(previous);
    else
        askConnectionCount(previous);
}

void AddressProbe::askConnectionCount(qint16 previous)
{
    const quint64 asked = ++m_state.countAsked;
    QFuture<std::optional<int>> count = m_countDialUp();
    if (count.isFinished()) {
        passDialUpGate(previous, answerOf(count));
        return;
    }
    // The system answers later (NetworkManager over D-Bus), as an event of
    // its own. A count never answered leaves the probe to the watch.
    const QPointer<AddressProbe> probe(this);
    count.then([probe, asked, previous](const std::optional<int> &connections) {
        if (probe)
            probe->m_context.handle([&] { probe->connectionsCounted(asked, previous, connections); });
    });
}

void AddressProbe::connectionsCounted(quint64 asked, qint16 previous, std::optional<int> connections)
{
    // A later probe or Refresh IP has taken over, or the probe was told to
    // hold still (its watch stopped): the answer is nobody's any more.
    if (asked != m_state.countAsked || !TimerReconnect().isActive())
        return;
    passDialUpGate(previous, connections);
}

void AddressProbe::passDialUpGate(qint16 previous, std::optional<int> connections)
{
    if (connections && *connections < 1)
        return;
    connectNextTarget(previous);
}

void AddressProbe::connectNextTarget(qint16 previous)
{
    qint16 &last = m_state.gLastConnection;
    // The active links above the last target, then the active mailboxes;
    // a connect refused at once moves on to the next candidate.
    if (last >= 0 && last < SlotCount) {
        // A link of another kind than FTP has no server to hold a line to.
        for (int j = last + 1; j <= SlotCount; ++j) {
            const LinkProfile &link = m_context.links[j];
            if (link.Active && PublishKinds::isFtpKind(link.RemoteHost) && startConnect(qint16(j)))
                return;
        }
        last = 0;
    }
    if (last <= 0 && last > -SlotCount) {
        for (int i = 1 - last; i <= SlotCount; ++i) {
            if (m_context.mailboxes[i].POPActive && startConnect(qint16(-i)))
                return;
        }
        if (previous == 0)
            m_context.model.setText(Control::LastUpdate, QStringLiteral("no active FTP/POP available"));
        last = 0;
        return;
    }
    // Behind slot 5 comes one probe that contacts nothing.
    last = 0;
}

bool AddressProbe::startConnect(qint16 target)
{
    m_state.gLastConnection = target;
    m_state.gReconnecting = true;
    const ProbeEndpoint endpoint = target > 0 ? ProbeEndpoint::forLink(m_context.links[target].RemoteHost)
                                              : ProbeEndpoint::forMailbox(m_context.mailboxes[-target].POPServer);
    const CallResult result = m_socket.connectToHost(endpoint.host, endpoint.port);
    if (!result)
        sayRefusedField(target, result.description);
    return bool(result);
}

void AddressProbe::sayRefusedField(qint16 target, const QString &reason)
{
    // Said once for each field and text, not at every probe that skips it.
    const QString field = target > 0 ? QStringLiteral("RemoteHost%1").arg(target)
                                     : QStringLiteral("POPServer%1").arg(-target);
    const QString text = target > 0 ? m_context.links[target].RemoteHost : m_context.mailboxes[-target].POPServer;
    const QString key = field + QLatin1Char('=') + text + QLatin1Char('\n') + reason;
    if (m_refusalsSaid.contains(key))
        return;
    m_refusalsSaid.insert(key);
    const QString message = QStringLiteral("address probe skips ") + field + QStringLiteral(": ") + reason;
    m_context.model.setText(Control::StatusPanel3, message);
    if (m_context.settings.LOGLink)
        m_log.WriteLog(message);
}

void AddressProbe::onConnected()
{
    if (m_context.settings.LOGLink)
        m_log.WriteLog(QStringLiteral("TCP connected to ") + m_socket.remoteHost());
    m_state.gReconnecting = false;
    // The local end of the connection is the machine's address. A socket
    // the peer has already dropped again has no local address left; it
    // shows as no address rather than as an empty one.
    localAddressFound(m_socket.localAddress());
}

void AddressProbe::localAddressFound(QString address)
{
    MainWindowModel &model = m_context.model;
    // Behind a NAT the address others see is asked for first; the line
    // is held meanwhile, its own notices watch it.
    if (m_discovery && m_discovery->isWanted(address)) {
        TimerReconnect().stop();
        model.setText(Control::LastUpdate, QStringLiteral("asking for the public address"));
        setLine(LineState::Moment::AskingPublicAddress);
        m_discovery->ask(address);
        return;
    }
    if (address.isEmpty())
        address = NoAddress;
    model.setToolTip(Control::LocalHost, QString());
    addressKnown(address);
}

void AddressProbe::probeByWatcher()
{
    ProbeState &s = m_state;
    // LastUpdate names the first active link as the address's source, the
    // route itself when only DNS names need it.
    s.gLastConnection = 0;
    for (int j = 1; j <= SlotCount; ++j) {
        if (m_context.links[j].Active) {
            s.gLastConnection = qint16(j);
            break;
        }
    }
    const QString address = m_watcher->address();
    // No default route: not connected until the watcher says otherwise,
    // or the watch's next tick.
    if (address.isEmpty())
        return;
    if (m_context.settings.LOGLink)
        m_log.WriteLog(QStringLiteral("default route leaves from ") + address);
    localAddressFound(address);
}

void AddressProbe::onWatchedAddressChanged(const QString &address)
{
    if (!followsWatcher())
        return;
    const LineState::Moment moment = m_line.moment();
    const bool up = moment == LineState::Moment::Connected || moment == LineState::Moment::AskingPublicAddress;
    if (!up) {
        // The route is back while the probe waits: probe now. Before the
        // first probe the start-up's own comes shortly anyway.
        if (!address.isEmpty() && moment != LineState::Moment::Starting) {
            TimerReconnect().stop();
            ProbeAddress();
        }
        return;
    }
    MainWindowModel &model = m_context.model;
    if (address.isEmpty()) {
        // The default route has gone: the line is lost, as when a held
        // connection breaks.
        stopDiscovery();
        showNoAddress();
        if (m_context.settings.LOGLink)
            m_log.WriteLog(QStringLiteral("default route gone"));
        const bool mail = TotalMessageCount(m_context.mailboxes) > 0;
        model.setWindowIcon(mail ? Picture::IconERRORmail : Picture::IconERROR);
        m_context.state.gDisconnected = model.isChecked(Control::AutoONline);
        ArmReconnectWatch();
        model.setText(Control::LastUpdate, QStringLiteral("connection lost [reconnect active]"));
        setLine(LineState::Moment::Lost);
        return;
    }
    // A new address on the route: the machine was cut off and came back,
    // which a held line would have seen as a break and a reconnect.
    m_context.state.gDisconnected = model.isChecked(Control::AutoONline);
    TimerReconnect().stop();
    ProbeAddress();
}

void AddressProbe::addressKnown(const QString &address)
{
    ProbeState &s = m_state;
    TrackerState &shared = m_context.state;
    MainWindowModel &model = m_context.model;
    const bool logLink = m_context.settings.LOGLink;
    model.setText(Control::LocalHost, address);
    // A new address after being cut off calls for the automatic online run.
    if (address != s.gOldIP) {
        if (model.isChecked(Control::AutoONline) && shared.gDisconnected)
            s.gNeedONline = true;
        if (logLink)
            m_log.WriteLog(QStringLiteral("local IP changed from ") + s.gOldIP + QStringLiteral(" to ") + address);
    }
    // The status line shows the last run's result again, or keeps its
    // text while a run is due.
    if (!s.gNeedONline && !s.RerunDue)
        shared.gKestrixstate = shared.gOldKestrixstate;
    m_run.ShowLinkStatus(shared.gKestrixstate);
    if (address != NoAddress)
        s.gOldIP = address;
    // The held connection is the watch from now on.
    TimerReconnect().stop();
    setLine(LineState::Moment::Connected);
    if (s.gNeedTimeSync) {
        s.gNeedTimeSync = false;
        emit clockSyncDue();
    }
    // LastUpdate tells when the address was learnt and from which server.
    const qint16 last = s.gLastConnection;
    // With DNS names alone the address is the default route's.
    const QString source = last > 0   ? QStringLiteral(" (link#") + QString::number(last)
                           : last < 0 ? QStringLiteral(" (mail#") + QString::number(-last)
                                      : QStringLiteral(" (default route");
    model.setText(Control::LastUpdate, generalDateTime() + source + QLatin1Char(')'));
    if (s.gNeedONline) {
        s.gNeedONline = false;
        s.RerunDue = false;
        emit onlineRunDue();
    } else if (s.RerunDue) {
        s.RerunDue = false;
        emit interruptedRunDue(s.RerunOnline, s.RerunSlot);
    }
    if (s.gNeedMailCheck) {
        s.gNeedMailCheck = false;
        emit mailCheckDue();
    }
    shared.gDisconnected = false;
    m_display.UpdateStateIcon();
}

void AddressProbe::publicAddressMissing()
{
    // Nothing that could be published: the line counts as down, and the
    // next probe asks again.
    showNoAddress();
    m_context.model.setText(Control::LastUpdate, QStringLiteral("no public address [retry active]"));
    setLine(LineState::Moment::NotConnected);
    ArmReconnectWatch();
    // The server answered; only the address is missing: the next probe
    // asks through the same server again, not the next one in the rotation.
    stepBack();
}

void AddressProbe::publicAddressChanged(const QString &from, const QString &to)
{
    MainWindowModel &model = m_context.model;
    model.setText(Control::LocalHost, to);
    if (m_context.settings.LOGLink)
        m_log.WriteLog(QStringLiteral("public IP changed from ") + from + QStringLiteral(" to ") + to);
    m_state.gOldIP = to;
    // The router was cut off and came back with a new address: published
    // as after a reconnect.
    if (model.isChecked(Control::AutoONline)) {
        m_state.RerunDue = false;
        emit onlineRunDue();
    }
}

void AddressProbe::onDataArrival(qint64 bytes)
{
    // The watched line carries only the server's greeting, which nobody
    // reads; dropping it keeps the component's receive buffer from filling
    // up and cutting the line.
    for (qint64 n = qMin(bytes, m_socket.bytesAvailable()); n > 0; --n)
        m_socket.readByte();
}

void AddressProbe::onClosedByPeer()
{
    stopDiscovery();
    showNoAddress();
    if (m_context.settings.LOGLink)
        m_log.WriteLog(QStringLiteral("TCP disconnected from ") + m_socket.remoteHost());
    lineClosed();
}

// What follows the end of the held connection, whoever ended it.
void AddressProbe::lineClosed()
{
    // LastUpdate turns red and keeps its text.
    setLine(LineState::Moment::Lost);
    // The reconnect shortly after goes to the same server, unless a probe
    // was already due.
    if (!TimerReconnect().isActive())
        stepBack();
    TimerReconnect().restart(ReconnectDelay);
}

void AddressProbe::onError(int number, const QString &description)
{
    Q_UNUSED(number)
    Q_UNUSED(description)
    MainWindowModel &model = m_context.model;
    stopDiscovery();
    showNoAddress();
    if (m_context.settings.LOGLink)
        m_log.WriteLog(QStringLiteral("TCP lost connection to ") + m_socket.remoteHost());
    const bool mail = TotalMessageCount(m_context.mailboxes) > 0;
    model.setWindowIcon(mail ? Picture::IconERRORmail : Picture::IconERROR);
    // With AutoONline the next address found publishes again.
    m_context.state.gDisconnected = model.isChecked(Control::AutoONline);
    ArmReconnectWatch();
    // A probe connect failed: the probe's own texts stay.
    if (m_state.gReconnecting)
        return;
    // The established connection broke.
    model.setText(Control::LastUpdate, QStringLiteral("connection lost [reconnect active]"));
    setLine(LineState::Moment::Lost);
}

void AddressProbe::RefreshAddress()
{
    Timer &timer = TimerReconnect();
    MainWindowModel &model = m_context.model;
    timer.stop();
    stopDiscovery();
    model.setText(Control::LastUpdate, QStringLiteral("refreshing IP"));
    setLine(LineState::Moment::Lost);
    // A held line is let go and probed again after the reconnect delay.
    if (m_socket.state() != 0) {
        closeSocket();
        timer.restart(ReconnectDelay);
    } else {
        timer.restart(FirstProbeDelay);
    }
    // The probe goes to the server the address came from; a count still
    // awaited is not its own.
    stepBack();
    ++m_state.countAsked;
}
