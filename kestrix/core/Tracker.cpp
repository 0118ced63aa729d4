#include "Tracker.h"

#include "Clock.h"
#include "DialUp.h"
#include "DialUpService.h"
#include "FtpClient.h"
#include "LeadingNumber.h"
#include "PopClient.h"
#include "Scheduler.h"
#include "TcpClient.h"

#include "clock/ClockSetter.h"
#include "clock/ClockSync.h"
#include "config/ConfigFile.h"
#include "feedback/EventLog.h"
#include "feedback/StatusDisplay.h"
#include "mail/MailCheck.h"
#include "publish/AddressProbe.h"
#include "publish/LinkStatus.h"
#include "publish/PublishRun.h"

#include <QDir>

#include <limits>

Tracker::Tracker(Scheduler &scheduler, const Clock &clock, Components components, Options options,
                 QObject *parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_clock(clock)
    , m_components(std::move(components))
    , m_options(std::move(options))
{
    if (!m_options.clockSetter)
        m_options.clockSetter = std::make_shared<NoClockSetter>();
    if (!m_options.dialUpService)
        m_options.dialUpService = std::make_shared<NoDialUpService>();
    m_config = std::make_unique<ConfigFile>(settings, links, mailboxes, model, state, m_options.scramblingKey);
    m_log = std::make_unique<EventLog>(m_clock, state);
    m_publish = std::make_unique<PublishRun>(*this);
    m_addressProbe = std::make_unique<AddressProbe>(*this);
    m_mail = std::make_unique<MailCheck>(*this);
    m_clockSync = std::make_unique<ClockSync>(*this, *m_options.clockSetter);
    m_statusDisplay = std::make_unique<StatusDisplay>(*this);
    m_dialUp = std::make_unique<DialUp>(*this, *m_options.dialUpService);
    m_linkGestures = std::make_unique<LinkGestures>(*this);

    // Window timers: none has an interval until its owner gives it one.
    m_timerReconnect = makeTimer([this] { m_addressProbe->onTimerReconnect(); });
    m_uploadTimer = makeTimer([this] { m_publish->onUploadTimer(); });
    m_disconnectTimer = makeTimer([this] { m_publish->onDisconnectTimer(); });
    m_timerFatal = makeTimer([this] { m_publish->onTimerFatal(); });
    m_timerMailCheck = makeTimer([this] { m_mail->onTimerMailCheck(); });
    m_timerNextPOP = makeTimer([this] { m_mail->onTimerNextPOP(); });
    m_timerPOPDisconnect = makeTimer([this] { m_mail->onTimerPOPDisconnect(); });
    m_timerAnimation = makeTimer([this] { m_statusDisplay->onTimerAnimation(); });
    m_timerNTP = makeTimer([this] { m_clockSync->onTimerNTP(); });
    m_timerShowToolTip = makeTimer([this] { m_statusDisplay->onTimerShowToolTip(); });

    connectComponents();

    // A mailbox's count follows every change of its count field's text.
    connect(&model, &MainWindowModel::controlChanged, this, [this](Control c) {
        const int first = int(Control::MailBoxCount1);
        const int slot = int(c) - first + 1;
        if (!SlotTable<MailboxProfile>::isSlot(slot))
            return;
        mailboxes[slot].MessageCount = wholeNumber<qint16>(model.text(c)).value_or(0);
    });
}

Tracker::~Tracker() = default;

std::unique_ptr<Timer> Tracker::makeTimer(std::function<void()> handler)
{
    return m_scheduler.createTimer([this, handler = std::move(handler)] { handle(handler); });
}

void Tracker::handle(const std::function<void()> &handler)
{
    // After the exit sequence the window is gone: late notices and ticks
    // find nobody to handle them.
    if (m_ended)
        return;
    handler();
    if (!m_ended)
        m_waits.check();
}

void Tracker::connectComponents()
{
    auto on = [this](auto *sender, auto signal, auto slot) {
        connect(sender, signal, this, [this, slot](auto... args) { handle([&] { slot(args...); }); });
    };
    FtpClient *ftp = m_components.ftp.get();
    on(ftp, &FtpClient::error, [this](int n, const QString &d) { m_publish->onFtpError(n, d); });
    on(ftp, &FtpClient::stateChanged, [this] { m_publish->onFtpStateChanged(); });
    on(ftp, &FtpClient::protocolStateChanged, [this](int s) { m_publish->onFtpProtocolStateChanged(s); });
    on(ftp, &FtpClient::logonComplete, [this] { m_publish->onFtpLogonComplete(); });
    on(ftp, &FtpClient::transferProgress, [this](int s, qint64 b) { m_publish->onFtpTransferProgress(s, b); });

    PopClient *pop = m_components.pop.get();
    on(pop, &PopClient::error, [this](int n, const QString &d) { m_mail->onPopError(n, d); });
    on(pop, &PopClient::stateChanged, [this] { m_mail->onPopStateChanged(); });
    on(pop, &PopClient::protocolStateChanged, [this](int s) { m_mail->onPopProtocolStateChanged(s); });
    on(pop, &PopClient::messageCountReady, [this] { m_mail->onPopMessageCount(); });

    TcpClient *probe = m_components.tcpSocket.get();
    on(probe, &TcpClient::connected, [this] { m_addressProbe->onConnected(); });
    on(probe, &TcpClient::dataArrival, [this](qint64 b) { m_addressProbe->onDataArrival(b); });
    on(probe, &TcpClient::closedByPeer, [this] { m_addressProbe->onClosedByPeer(); });
    on(probe, &TcpClient::error, [this](int n, const QString &d) { m_addressProbe->onError(n, d); });

    // The time server's closed and error notices are not handled: its own
    // timer ends a request that goes wrong.
    TcpClient *ntp = m_components.ntp.get();
    on(ntp, &TcpClient::connected, [this] { m_clockSync->onConnected(); });
    on(ntp, &TcpClient::dataArrival, [this](qint64 b) { m_clockSync->onDataArrival(b); });
}

bool Tracker::ConnectionUp() const
{
    return model.control(Control::LastUpdate).background == ConnectedColour;
}

void Tracker::StartTracker()
{
    // 1.
    platform = PlatformInfo::query(m_options.trayAvailable);
    // 2.
    state.gLink = 0;
    state.gSingleONOFFline = false;
    state.gSingleMailCheck = false;
    state.gMail = 0;
    state.gToolTipWillShow = false;
    state.gAllowToolTip = true;
    // 3.
    model.setText(Control::StatusPanel1, FTP().connectionStateText());
    model.setText(Control::StatusPanel2, QStringLiteral("Base"));
    // 4. No log yet: every gate is still off.
    state.InTray = false;
    m_publish->ShowLinkStatus(LinkStatus::Offline);
    state.gOldKestrixstate = state.gKestrixstate;
    // 5.
    state.gOldIP = QStringLiteral("127.0.0.1");
    state.RenderFailed = false;
    state.RunOnline = false;
    state.RunStarting = false;
    state.StopRequested = false;
    state.MailVisitClosed = false;
    // 6.
    UploadTimer().stop();
    TimerFatal().stop();
    DisconnectTimer().stop();
    TimerMailCheck().stop();
    TimerNextPOP().stop();
    // 7.
    state.ConfigDirectory = QDir::currentPath();
    state.LogDirectory = QDir::currentPath();
    // 8.
    m_config->ReadConfiguration();
    // 9.
    m_log->startupReset(settings);
    // 10.
    state.gLastConnection = 0;
    state.gNeedONline = model.isChecked(Control::AutoONline);
    state.gDisconnected = true;
    state.gNeedMailCheck = model.isChecked(Control::MailCheckStartup);
    state.gNeedTimeSync = settings.NTPactive && settings.AutoSyncStartup;
    // 11. The first address probe follows at once.
    TimerReconnect().setInterval(100);
    TimerReconnect().start();
    // 12.
    m_mail->ActivateTimerMailCheck();
    // 13.
    applyStartupState();
    m_waits.check();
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
    if (m_exiting)
        return true;
    bool accepted = false;
    handle([&] {
        NTP().close();
        const bool probeWasOpen = TCPSocket().state() != 0;
        TCPSocket().close();
        if (!FTP().isIdle() || !POP().isIdle()) {
            // Refused silently: the user aborts or waits. The address probe
            // has lost its line all the same and would otherwise never
            // watch it again.
            if (probeWasOpen)
                m_addressProbe->closedLocally();
            return;
        }
        accepted = true;
        ExitTracker();
    });
    return accepted;
}

void Tracker::terminate()
{
    if (m_exiting)
        return;
    handle([this] {
        NTP().close();
        TCPSocket().close();
        ExitTracker();
    });
}

void Tracker::ExitTracker()
{
    m_exiting = true;
    // 1.
    TimerReconnect().stop();
    TimerMailCheck().stop();
    // 2.
    state.StopRequested = true;
    m_publish->AbortAll();
    // 3. The offline run goes on through its own events and timers while
    // these two waits are pending.
    if (!model.isChecked(Control::AutoOFFline)) {
        finishExit();
        return;
    }
    m_publish->GoOffline();
    TimerFatal().restart(30000);
    m_waits.until(
        [this] {
            return state.gKestrixstate == LinkStatus::Offline
                || (state.gLink == 0 && FTP().connectionState() != ConnectionState::Connected) || state.StopRequested;
        },
        [this] {
            m_waits.until([this] { return FTP().connectionState() == ConnectionState::Disconnected || state.StopRequested; },
                          [this] { finishExit(); });
        });
}

void Tracker::finishExit()
{
    // 4.
    TimerReconnect().stop();
    // 5.
    if (state.InTray)
        m_statusDisplay->DeleteTrayIcon();
    // 6.
    m_config->SaveConfiguration();
    // 7. From here on a failing step is ignored and the next one still runs.
    if (TCPSocket().state() != 0)
        TCPSocket().close();
    if (NTP().state() != 0)
        NTP().close();
    // 8.
    if (settings.AutoDisconnect)
        m_dialUp->HangUpDialUp();
    // 9.
    m_log->exitLine(settings);
    // 10.
    TimerShowToolTip().stop();
    m_statusDisplay->TTipOFF();
    // The publishing run's timers must not fire into a program that has ended.
    UploadTimer().stop();
    DisconnectTimer().stop();
    TimerFatal().stop();
    TimerNextPOP().stop();
    TimerPOPDisconnect().stop();
    TimerAnimation().stop();
    TimerNTP().stop();
    m_ended = true;
    m_waits.clear();
    emit exited();
}

void Tracker::windowStateChanged(WindowState windowState)
{
    handle([&] {
        if (windowState == WindowState::Minimized) {
            m_statusDisplay->BuildStatusTip();
            model.setCaption(state.gToolTipString);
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
            m_publish->AbortAll();
            break;
        case Command::ReadConfiguration:
            m_config->ReadConfiguration();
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
