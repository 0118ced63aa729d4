#include "Tracker.h"

#include "DialUp.h"

#include "clock/ClockSetter.h"
#include "clock/ClockSync.h"
#include "config/ConfigFile.h"
#include "config/RunStateFile.h"
#include "core/Clock.h"
#include "core/DialUpService.h"
#include "core/HookRunner.h"
#include "core/LeadingNumber.h"
#include "core/LinkStatus.h"
#include "core/Scheduler.h"
#include "dns/DnsNames.h"
#include "feedback/EventLog.h"
#include "feedback/StatusDisplay.h"
#include "mail/MailCheck.h"
#include "publish/AddressProbe.h"
#include "publish/LinkGestures.h"
#include "publish/PublicAddressDiscovery.h"
#include "publish/PublishRun.h"
#include "publish/RunHook.h"

#include <QDir>
#include <QPointer>
#include <QStringList>

Tracker::Tracker(Scheduler &scheduler, const Clock &clock, TrackerRecords &records, Components components,
                 Options options, QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_clock(clock)
    , settings(records.settings)
    , links(records.links)
    , mailboxes(records.mailboxes)
    , state(records.state)
    , m_components(std::move(components))
    , m_options(std::move(options))
    , m_context{scheduler, clock, m_waits, *this, settings, links, mailboxes, records.dnsNames, state, model, platform,
                m_line, &m_passwords}
{
    if (!m_options.clockSetter)
        m_options.clockSetter = std::make_shared<NoClockSetter>();
    if (!m_options.dialUpService)
        m_options.dialUpService = std::make_shared<NoDialUpService>();
    m_log = std::make_unique<EventLog>(m_clock, state);
    m_log->setSettings(&settings);
    m_log->setRefusalShown([this](const QString &message) { model.setText(Control::StatusPanel3, message); });
    m_config = std::make_unique<ConfigFile>(settings, links, mailboxes, model, state, m_options.scramblingKey,
                                            m_log.get());
    m_config->setDnsNames(records.dnsNames);
    m_statusDisplay = std::make_unique<StatusDisplay>(m_context);
    m_publish = std::make_unique<PublishRun>(m_context, FTP(), *m_log, *m_statusDisplay);
    m_dialUp = std::make_unique<DialUp>(settings, *m_log, *m_options.dialUpService);
    m_addressProbe = std::make_unique<AddressProbe>(m_context, m_line, TCPSocket(), *m_log, *m_statusDisplay, *m_publish,
                                                    [this] { return m_dialUp->CountDialUpConnections(); });
    m_mail = std::make_unique<MailCheck>(m_context, POP(), *m_log, *m_statusDisplay, m_sound);
    if (m_components.mailIdle)
        m_mail->setIdleConnections(m_components.mailIdle);
    m_clockSync = std::make_unique<ClockSync>(m_context, NTP(), *m_log, *m_options.clockSetter);
    m_linkGestures = std::make_unique<LinkGestures>(m_context, *m_publish, *m_statusDisplay);
    if (!m_components.publicAddress)
        m_components.publicAddress = std::make_unique<NoPublicAddressLookup>();
    m_publicAddress = std::make_unique<PublicAddressDiscovery>(m_context, *m_components.publicAddress, *m_log);
    m_addressProbe->setDiscovery(m_publicAddress.get());
    m_addressProbe->setWatcher(m_components.addressWatcher.get());
    m_hooks = std::make_unique<HookRunner>(m_scheduler);
    m_runHook = std::make_unique<RunHook>(m_context, *m_hooks, *m_log);
    if (!m_components.dns)
        m_components.dns = std::make_unique<NoDnsNameClient>();
    m_runState = std::make_unique<RunStateFile>();
    m_dnsNames = std::make_unique<DnsNames>(m_context, records.dnsNames, *m_components.dns, *m_log, *m_runState);

    m_exitDeadline = m_context.makeTimer(QStringLiteral("TimerExitDeadline"), [this] { cutExitShort(); });

    connectComponents();
    connectFeatures();

    // A mailbox's count follows every change of its count field's text.
    connect(&model, &MainWindowModel::controlChanged, this, [this](Control c) {
        const int first = int(Control::MailBoxCount1);
        const int slot = int(c) - first + 1;
        if (!SlotTable<MailboxProfile>::isSlot(slot))
            return;
        mailboxes[slot].MessageCount = wholeNumber<qint32>(model.text(c)).value_or(0);
    });
}

Tracker::~Tracker() = default;

void Tracker::handle(const std::function<void()> &handler)
{
    // After the exit sequence the window is gone: late notices and ticks
    // find nobody to handle them.
    if (m_exitStage == ExitStage::Ended)
        return;
    handler();
    if (m_exitStage != ExitStage::Ended) {
        m_waits.check();
        reportActiveSet();
    }
}

bool Tracker::anyLinkOrMailboxActive() const
{
    // A DNS name is work to do too: with one, no hint of how to begin.
    for (int n = 1; n <= SlotCount; ++n) {
        if (links[n].Active || mailboxes[n].POPActive || m_context.dnsNames[n].isSet())
            return true;
    }
    return false;
}

void Tracker::reportActiveSet()
{
    // Only once the settings are read: before, every slot is a default.
    if (!m_started)
        return;
    const bool active = anyLinkOrMailboxActive();
    if (m_anyActiveReported == active)
        return;
    m_anyActiveReported = active;
    emit activeSetChanged(active);
}

void Tracker::connectComponents()
{
    auto on = [this](auto *sender, auto signal, auto slot) {
        connect(sender, signal, this, [this, slot](auto... args) { handle([&] { slot(args...); }); });
    };
    FtpClient *ftp = m_components.ftp.get();
    on(ftp, &FtpClient::error, [this](int n, const QString &d) { m_publish->onFtpError(n, d); });
    on(ftp, &FtpClient::stateChanged, [this](int s) { m_publish->onFtpStateChanged(s); });
    on(ftp, &FtpClient::protocolStateChanged, [this](int s) { m_publish->onFtpProtocolStateChanged(s); });
    on(ftp, &FtpClient::logonComplete, [this] { m_publish->onFtpLogonComplete(); });
    on(ftp, &FtpClient::transferProgress, [this](int s, qint64 b) { m_publish->onFtpTransferProgress(s, b); });

    on(m_components.dns.get(), &DnsNameClient::finished,
       [this](const DnsNameOutcome &outcome) { m_dnsNames->onFinished(outcome); });

    PopClient *pop = m_components.pop.get();
    on(pop, &PopClient::error, [this](int n, const QString &d) { m_mail->onPopError(n, d); });
    on(pop, &PopClient::stateChanged, [this](int s) { m_mail->onPopStateChanged(s); });
    on(pop, &PopClient::protocolStateChanged, [this](int s) { m_mail->onPopProtocolStateChanged(s); });
    on(pop, &PopClient::messageCountReady, [this] { m_mail->onPopMessageCount(); });

    TcpClient *probe = m_components.tcpSocket.get();
    on(probe, &TcpClient::connected, [this] { m_addressProbe->onConnected(); });
    on(probe, &TcpClient::dataArrival, [this](qint64 b) { m_addressProbe->onDataArrival(b); });
    on(probe, &TcpClient::closedByPeer, [this] { m_addressProbe->onClosedByPeer(); });
    on(probe, &TcpClient::error, [this](int n, const QString &d) { m_addressProbe->onError(n, d); });
    if (AddressWatcher *watcher = m_components.addressWatcher.get()) {
        on(watcher, &AddressWatcher::addressChanged,
           [this](const QString &a) { m_addressProbe->onWatchedAddressChanged(a); });
        // A new IPv6 address on the route is the DNS names' news alone,
        // while the line is up: nothing is published or probed again.
        on(watcher, &AddressWatcher::ipv6AddressChanged, [this](const QString &) {
            if (m_line.moment() == LineState::Moment::Connected)
                feedDnsNames();
        });
    }

    // The time server's closed and error notices are not handled: its own
    // timer ends a request that goes wrong.
    TcpClient *ntp = m_components.ntp.get();
    on(ntp, &TcpClient::connected, [this] { m_clockSync->onConnected(); });
    on(ntp, &TcpClient::dataArrival, [this](qint64 b) { m_clockSync->onDataArrival(b); });
}

// What one feature reports becomes another's action. Each connection is
// direct: the action runs inside the event that caused it, at the point
// where the feature reports.
void Tracker::connectFeatures()
{
    m_statusDisplay->setMailCheckQuery([this] { return m_mail->state().gMail != 0; });
    connect(m_statusDisplay.get(), &StatusDisplay::trayIconRequested, this, &Tracker::trayIconRequested);

    connect(m_publish.get(), &PublishRun::abortRequested, this, &Tracker::AbortAll);
    connect(m_publish.get(), &PublishRun::runFinished, this, [this](qint16 result) {
        if (result == LinkStatus::Online && settings.NTPactive && settings.AutoSyncOnline)
            m_clockSync->SynchronizeClock();
    });
    // The user's command after the run, and a failure on the desktop.
    connect(m_publish.get(), &PublishRun::runFinished, this, [this](qint16 result) {
        const PublishState &run = m_publish->state();
        m_exitRunOut = false;
        m_runHook->runEnded(run.RunOnline, result, run.RunResults);
        if (result != LinkStatus::FtpError || !settings.DesktopNotify)
            return;
        QStringList failures;
        for (auto it = run.RunResults.cbegin(); it != run.RunResults.cend(); ++it) {
            if (LinkStatus::isError(it.value()))
                failures.append(QStringLiteral("link %1 (%2): %3")
                                    .arg(it.key())
                                    .arg(links[it.key()].RemoteHost, LinkStatus::text(it.value())));
        }
        emit desktopNotice(run.RunOnline ? QStringLiteral("Kestrix: publishing failed")
                                         : QStringLiteral("Kestrix: offline publishing failed"),
                           failures.join(QLatin1Char('\n')));
    });
    // A DNS name that failed, on the desktop.
    connect(m_dnsNames.get(), &DnsNames::statusChanged, this, [this](int slot) {
        const DnsNames::NameStatus &status = m_dnsNames->status(slot);
        if (status.shown != DnsNames::NameStatus::Failed || !settings.DesktopNotify)
            return;
        emit desktopNotice(QStringLiteral("Kestrix: DNS update failed"),
                           QStringLiteral("%1: %2").arg(m_dnsNames->profile(slot).Name.trimmed(), status.reason));
    });
    m_mail->setNewMailNotice([this](int slot, int count, const QList<MailHeader> &newest) {
        if (!settings.DesktopNotify)
            return;
        const QString messages = count == 1 ? QStringLiteral("1 message") : QStringLiteral("%1 messages").arg(count);
        QString body = QStringLiteral("mailbox %1 (%2): %3").arg(slot).arg(mailboxes[slot].POPServer, messages);
        // Who wrote, newest first; the texts are made fit to show already.
        for (const MailHeader &header : newest)
            body += QLatin1Char('\n') + header.from + QStringLiteral(": ") + header.subject;
        emit desktopNotice(QStringLiteral("Kestrix: new mail"), body);
    });
    // While a timed-out link is cleaned up the probe holds still; without
    // the line it watches for it again afterwards.
    connect(m_publish.get(), &PublishRun::linkTimedOut, this, [this] { m_addressProbe->holdStill(); });
    connect(m_publish.get(), &PublishRun::reconnectWatchNeeded, this,
            [this] { m_addressProbe->ArmReconnectWatch(); });

    connect(m_addressProbe.get(), &AddressProbe::lineLost, this, [this] {
        // A run cut off here did not complete: its result is no longer the
        // last good one, and it is due again once the line is back.
        const PublishState &run = m_publish->state();
        if (run.gLink != 0) {
            m_addressProbe->runInterrupted(run.RunOnline, run.gSingleONOFFline ? run.gLink : 0);
            state.gOldKestrixstate = LinkStatus::FtpError;
        }
        AbortAll();
    });
    connect(m_addressProbe.get(), &AddressProbe::clockSyncDue, this, [this] { m_clockSync->SynchronizeClock(); });
    connect(m_addressProbe.get(), &AddressProbe::onlineRunDue, this, [this] { m_publish->GoOnline(); });
    // The DNS names follow the address the window shows, whenever it is
    // known anew: a connection made, the public address changed.
    connect(m_addressProbe.get(), &AddressProbe::lineStateChanged, this, [this](LineState::Moment moment) {
        if (moment == LineState::Moment::Connected)
            feedDnsNames();
        // Without a line no address is known: the records stay as they are.
        else if (!m_line.ConnectionUp())
            m_dnsNames->setAddresses({}, {});
    });
    connect(m_publicAddress.get(), &PublicAddressDiscovery::addressChanged, this, [this] { feedDnsNames(); });
    connect(m_addressProbe.get(), &AddressProbe::interruptedRunDue, this, [this](bool online, int slot) {
        if (online)
            m_publish->GoOnline(slot);
        else
            m_publish->GoOffline(slot);
    });
    connect(m_addressProbe.get(), &AddressProbe::mailCheckDue, this, [this] { m_mail->CheckMail(); });
    // The idle connections follow the line: gone while it is down, back with it.
    connect(m_addressProbe.get(), &AddressProbe::lineStateChanged, this, [this] { m_mail->refreshIdle(); });
}

SetupContext Tracker::setupContext()
{
    return SetupContext{m_context, m_sound,
                        [this] {
                            m_mail->ActivateTimerMailCheck();
                            m_dnsNames->settingsChanged();
                        },
                        m_options.passwordKeeper.get(), [this] { noteNoKeyring(); },
                        [this](const QString &text) {
                            if (settings.anyLogGate())
                                m_log->WriteLog(text);
                        }};
}

void Tracker::noteNoKeyring()
{
    if (m_noKeyringNoted)
        return;
    m_noKeyringNoted = true;
    if (settings.anyLogGate())
        m_log->WriteLog(QStringLiteral("no keyring (Secret Service) on the session bus: passwords stay in Kestrix.INI"));
}

void Tracker::readKeptPasswords()
{
    PasswordKeeper *keeper = m_options.passwordKeeper.get();
    for (const bool mailbox : {false, true}) {
        for (int n = 1; n <= SlotCount; ++n) {
            if (settings.passwordStore(mailbox, n) != TrackerSettings::keyring())
                continue;
            if (!keeper || !keeper->available()) {
                noteNoKeyring();
                continue;
            }
            const QString slot = (mailbox ? QStringLiteral("mailbox%1") : QStringLiteral("link%1")).arg(n);
            m_passwords.begin(slot);
            QPointer<Tracker> self(this);
            keeper->lookup(slot, [self, mailbox, n, slot](std::optional<QString> password, const QString &error) {
                if (!self)
                    return;
                self->handle([&] {
                    if (password)
                        (mailbox ? self->mailboxes[n].POPPassword : self->links[n].Password) = *password;
                    else if (self->settings.anyLogGate())
                        self->m_log->WriteLog(QStringLiteral("keyring: no password for %1: %2").arg(slot, error));
                    self->m_passwords.finish(slot);
                });
            });
        }
    }
}

void Tracker::AbortAll()
{
    m_publish->abortRun();
    m_mail->abortCheck();
    m_mail->dropIdle();
    m_clockSync->abortRequest();
}

void Tracker::feedDnsNames()
{
    // The address the window shows is its family's; the other family's,
    // IPv6 above all, is the default route's own (the address watcher).
    const QHostAddress shown(model.text(Control::LocalHost).trimmed());
    QHostAddress ipv4, ipv6;
    if (shown.protocol() == QAbstractSocket::IPv6Protocol)
        ipv6 = shown;
    else
        ipv4 = shown;
    if (ipv6.isNull() && m_components.addressWatcher)
        ipv6 = QHostAddress(m_components.addressWatcher->ipv6Address());
    m_dnsNames->setAddresses(ipv4, ipv6);
}

void Tracker::StartTracker()
{
    platform = PlatformInfo::query(m_options.trayAvailable);
    // Nothing runs yet.
    m_publish->start();
    m_mail->start();
    model.setText(Control::StatusPanel1, FTP().connectionStateText());
    model.setText(Control::StatusPanel2, QStringLiteral("Base"));
    // Outside the tray, and the tooltip may show. The start shows Offline.
    // There is no log yet: every gate is still off.
    m_statusDisplay->start();
    m_publish->ShowLinkStatus(LinkStatus::Offline);
    state.gOldKestrixstate = state.gKestrixstate;
    // The settings and the log live in the directory the program starts in.
    state.ConfigDirectory = QDir::currentPath();
    state.LogDirectory = QDir::currentPath();
    m_config->ReadConfiguration();
    m_log->startupReset(settings);
    // What each DNS name was last set to, kept beside the settings.
    *m_runState = RunStateFile(state.ConfigDirectory);
    m_runState->load();
    m_dnsNames->start();
    readKeptPasswords();
    // The first address found triggers the start-up actions the settings
    // ask for: the online run, the mail check and the clock
    // synchronization. The first address probe follows at once.
    state.gDisconnected = true;
    m_addressProbe->start();
    m_mail->ActivateTimerMailCheck();
    applyStartupState();
    m_waits.check();
    m_started = true;
    reportActiveSet();
}

void Tracker::applyStartupState()
{
    switch (StartupWindowState(settings.StartupState)) {
    case StartupWindowState::Minimized:
        model.setWindowState(WindowState::Minimized);
        break;
    case StartupWindowState::Maximized:
        model.setWindowState(WindowState::Maximized);
        break;
    case StartupWindowState::Tray:
        m_statusDisplay->ToggleTray();
        break;
    default:
        break;
    }
}

bool Tracker::requestClose()
{
    if (isExiting())
        return true;
    bool accepted = false;
    handle([&] {
        // Refused silently while an upload or a mail check runs: the user
        // aborts or waits. A refused close touches nothing that runs, the
        // watched line and a time request included.
        if (!FTP().isIdle() || !POP().isIdle())
            return;
        NTP().close();
        TCPSocket().close();
        accepted = true;
        ExitTracker();
    });
    return accepted;
}

void Tracker::terminate()
{
    if (isExiting()) {
        // A second request while the offline run is still out: what is
        // left of it is skipped, the rest of the exit still runs.
        handle([this] { cutExitShort(); });
        return;
    }
    handle([this] {
        NTP().close();
        TCPSocket().close();
        ExitTracker();
    });
}

void Tracker::ExitTracker()
{
    enterExitStage(ExitStage::Aborting);
    m_addressProbe->shutdown();
    m_mail->stopCountdown();
    m_publish->requestStop();
    AbortAll();
    if (!model.isChecked(Control::AutoOFFline)) {
        finishExit();
        return;
    }
    // The offline run goes on through its own events and timers while the
    // exit waits for it. Its retries and later links re-arm the run's own
    // time limit; the exit's deadline bounds them all from here.
    m_publish->GoOffline();
    m_exitRunOut = m_publish->state().gLink != 0;
    m_publish->limitRunTo(ExitDeadlineMs);
    // Armed after the run's timer, so that a first attempt that times out
    // at the same moment ends as any timed-out attempt does.
    m_exitDeadline->restart(ExitDeadlineMs);
    enterExitStage(ExitStage::OfflineRun);
}

void Tracker::cutExitShort()
{
    if (m_exitStage != ExitStage::OfflineRun && m_exitStage != ExitStage::Disconnecting)
        return;
    reportExitRun();
    m_publish->abortRun();
    finishExit();
}

void Tracker::reportExitRun()
{
    if (!m_exitRunOut)
        return;
    m_exitRunOut = false;
    const PublishState &run = m_publish->state();
    QMap<int, qint16> results = run.RunResults;
    if (run.gLink != 0)
        results.insert(run.gLink, links[run.gLink].LastStatus);
    bool failed = run.gFTPError;
    for (const qint16 status : std::as_const(results))
        failed = failed || (status != LinkStatus::Offline && status != LinkStatus::Online);
    m_runHook->runEnded(false, failed ? LinkStatus::FtpError : LinkStatus::Offline, results);
}

void Tracker::enterExitStage(ExitStage stage)
{
    m_exitStage = stage;
    const PublishRun &run = *m_publish;
    switch (stage) {
    case ExitStage::OfflineRun:
        // Over once the offline page is up, or the run has ended without a
        // connection, or it was stopped.
        m_exitWait.until(
            [this, &run] {
                return state.gKestrixstate == LinkStatus::Offline
                    || (run.state().gLink == 0 && FTP().connectionState() != ConnectionState::Connected)
                    || run.StopRequested();
            },
            [this] { enterExitStage(ExitStage::Disconnecting); });
        break;
    case ExitStage::Disconnecting:
        m_exitWait.until(
            [this, &run] { return FTP().connectionState() == ConnectionState::Disconnected || run.StopRequested(); },
            [this] { finishExit(); });
        break;
    case ExitStage::Running:
    case ExitStage::Aborting:
    case ExitStage::Ended:
        break;
    }
}

void Tracker::finishExit()
{
    reportExitRun();
    m_exitDeadline->stop();
    m_addressProbe->shutdown();
    m_statusDisplay->shutdown();
    m_exitSaveFailed = !m_config->SaveConfiguration();
    // From here on a failing step is ignored and the next one still runs.
    if (TCPSocket().state() != 0)
        TCPSocket().close();
    if (NTP().state() != 0)
        NTP().close();
    m_dialUp->shutdown();
    m_log->exitLine(settings);
    // No timer may fire into a program that has ended.
    m_publish->shutdown();
    m_mail->shutdown();
    m_clockSync->shutdown();
    m_publicAddress->shutdown();
    m_dnsNames->shutdown();
    enterExitStage(ExitStage::Ended);
    m_waits.clear();
    // A command the last run started gets a moment to finish.
    m_hooks->whenDone(ExitHookGraceMs, [this] { emit exited(); });
}

void Tracker::windowStateChanged(WindowState windowState)
{
    handle([&] {
        if (windowState == WindowState::Minimized) {
            m_statusDisplay->BuildStatusTip();
            model.setCaption(m_statusDisplay->state().gToolTipString);
        } else {
            model.setCaption(QStringLiteral("Kestrix"));
        }
    });
}

void Tracker::execute(Command command)
{
    if (command == Command::Exit) {
        requestClose();
        return;
    }
    handle([&] {
        switch (command) {
        case Command::RefreshIP:
            m_addressProbe->RefreshAddress();
            break;
        case Command::Online:
            m_publish->GoOnline();
            break;
        case Command::Offline:
            m_publish->GoOffline();
            break;
        case Command::CheckMail:
            m_mail->CheckMail();
            break;
        case Command::SyncTime:
            if (settings.NTPactive)
                m_clockSync->SynchronizeClock();
            break;
        case Command::SyncTimeButton:
            m_clockSync->SynchronizeClock();
            break;
        case Command::Abort:
            AbortAll();
            break;
        case Command::ReadConfiguration:
            m_config->ReadConfiguration();
            readKeptPasswords();
            break;
        case Command::SaveConfiguration:
            m_config->SaveConfiguration();
            break;
        case Command::Exit:
            break; // handled above: a close request
        case Command::SetupOptions:
            emit setupRequested(0, 1);
            break;
        case Command::SetupConnections:
            emit setupRequested(1, 1);
            break;
        case Command::SetupMailBoxes:
            emit setupRequested(2, 1);
            break;
        case Command::SetupTime:
            emit setupRequested(3, 1);
            break;
        case Command::SetupDnsNames:
            emit setupRequested(4, 1);
            break;
        case Command::HelpContents:
            emit helpRequested();
            break;
        case Command::About:
            emit aboutRequested();
            break;
        case Command::Tray:
            m_statusDisplay->ToggleTray();
            break;
        }
    });
}

void Tracker::linkIconClicked(int slot)
{
    handle([&] {
        m_statusDisplay->TTipOFF();
        emit setupRequested(1, slot);
    });
}

void Tracker::mailIconClicked(int slot)
{
    handle([&] {
        m_statusDisplay->TTipOFF();
        emit setupRequested(2, slot);
    });
}

void Tracker::pointerOverWindow()
{
    handle([this] { m_statusDisplay->onPointerOverWindow(); });
}

void Tracker::pointerOverStatusBar(QPoint position, QPoint barOrigin, int panel3Left)
{
    handle([&] { m_statusDisplay->onPointerOverStatusBar(position, barOrigin, panel3Left); });
}

void Tracker::pointerOverMailBox(int slot, QPoint position)
{
    handle([&] { m_mail->onPointerOverMailBox(slot, position.x(), position.y()); });
}

void Tracker::mailCheckIntervalEdited()
{
    handle([this] { m_mail->ActivateTimerMailCheck(); });
}

void Tracker::pointerOverLinkBox(int slot, QPoint position)
{
    handle([&] { m_linkGestures->onPointerOverLinkBox(slot, position.x(), position.y()); });
}

Picture Tracker::iconDragStarted(const IconDrag &drag)
{
    Picture picture = Picture::None;
    handle([&] { picture = m_linkGestures->dragStarted(drag); });
    return picture;
}

DragImage Tracker::iconDragMoved(const IconDrag &drag, const DropSpot &spot, DragMotion motion)
{
    DragImage image;
    handle([&] { image = m_linkGestures->dragMoved(drag, spot, motion); });
    return image;
}

void Tracker::iconDropped(const IconDrag &drag, const DropSpot &spot)
{
    if (!SlotTable<LinkProfile>::isSlot(drag.slot))
        return;
    handle([&] {
        if (drag.kind == IconKind::LinkBox) {
            m_linkGestures->linkDropped(drag.slot, spot);
            return;
        }
        // A mailbox icon counts only on a mailbox icon and on the e-mail
        // button.
        if (spot.target == DropTarget::MailBox)
            m_mail->dropMailBox(drag.slot, spot.slot);
        else if (spot.target == DropTarget::ButtonCheckMail)
            m_mail->CheckMail(drag.slot);
    });
}
