#include "SetupPages.h"

#include "ConfigFile.h"
#include "FileChooser.h"

#include "core/LeadingNumber.h"
#include "core/PublicAddressLookup.h"
#include "core/SoundPlayer.h"

#include <algorithm>
#include <cmath>

namespace {

const QString AllFilesThenHtm = QStringLiteral("All Files(*.*)|*.*|HTM files (*.htm)|*.htm");
const QString AllFilesThenWav = QStringLiteral("All Files(*.*)|*.*|WAV files (*.wav)|*.wav");

} // namespace

SetupPages::SetupPages(const SetupContext &context, FileChooser &files)
    : m_context(context)
    , m_files(files)
{
}

void SetupPages::open(int tab, int slot)
{
    m_tab = std::clamp(tab, int(OptionsTab), int(TimeTab));
    fields.CurrentLink = SlotTable<LinkProfile>::isSlot(slot) ? slot : 1;
    LoadConfig();
}

void SetupPages::LoadConfig()
{
    // Reading only: an opening comes from inside the tracker's own event
    // (a menu command or an icon click), which tests the waits itself.
    load();
}

void SetupPages::StoreConfig()
{
    m_context.feature.handle([this] { store(); });
}

void SetupPages::load()
{
    const TrackerSettings &s = m_context.feature.settings;
    SetupPageFields &f = fields;
    const int n = f.CurrentLink;

    f.LOGLink = s.LOGLink;
    f.LOGMail = s.LOGMail;
    f.LOGTime = s.LOGTime;
    f.LOGReset = s.LOGReset;
    f.LogSizeLimit = QString::number(s.LogSizeLimit);
    f.AutoDisconnect = s.AutoDisconnect;
    // A state the list does not offer selects nothing.
    f.StartupState = s.StartupState >= 0 && s.StartupState <= 3 ? s.StartupState : -1;
    f.DialOnDemand = s.DialOnDemand;
    f.PublicAddress = int(s.PublicAddress);
    f.PublicAddressServer = s.PublicAddressServer;
    f.PublicAddressInterval = QString::number(s.PublicAddressInterval);
    f.OnlineCommand = s.OnlineCommand;
    f.OfflineCommand = s.OfflineCommand;
    f.DesktopNotify = s.DesktopNotify;

    f.NTPactive = s.NTPactive;
    f.NTPServer = s.NTPServer;
    f.AutoSyncStartup = s.AutoSyncStartup;
    f.AutoSyncOnline = s.AutoSyncOnline;
    f.UTCoffset = QString::number(s.UTCoffset);
    f.useRegistryTimeZoneInfo = s.useRegistryTimeZoneInfo;

    const LinkProfile &link = m_context.feature.links[n];
    f.Active = link.Active;
    f.RemoteHost = link.RemoteHost;
    f.Login = link.Login;
    f.Password = link.Password;
    f.Template = link.Template;
    f.LocalFile = link.LocalFile;
    f.RemoteFile = link.RemoteFile;
    f.IPDummy = link.IPDummy;
    f.DateTimeDummy = link.DateTimeDummy;
    f.HTTPDummy = link.HTTPDummy;
    f.FTPDummy = link.FTPDummy;
    f.AutoHTTP = link.AutoHTTP;
    f.AutoFTP = link.AutoFTP;
    f.RetryImmediate = link.RetryImmediate;
    f.RetryCount = QString::number(link.RetryCount);

    const MailboxProfile &box = m_context.feature.mailboxes[n];
    f.POPCurrentBox = n;
    f.POPActive = box.POPActive;
    f.POPServer = box.POPServer;
    f.POPLogin = box.POPLogin;
    f.POPPassword = box.POPPassword;
    f.POPNotifySound = box.POPNotifySound;
    f.POPNotify = box.POPNotify;
}

void SetupPages::store()
{
    TrackerSettings &s = m_context.feature.settings;
    MainWindowModel &window = m_context.feature.model;
    const SetupPageFields &f = fields;
    const int n = f.CurrentLink;
    LinkProfile &link = m_context.feature.links[n];

    if (!f.Active)
        window.setPicture(linkBox(n), Picture::IconDISABLED);
    else if (!link.Active)
        window.setPicture(linkBox(n), Picture::IconOFF);

    s.LOGLink = f.LOGLink;
    s.LOGMail = f.LOGMail;
    s.LOGTime = f.LOGTime;
    s.LOGReset = f.LOGReset;
    // Whole KiB up to what the file reader takes; a text without a number
    // is 0, no limit.
    const double kib = std::nearbyint(leadingNumber(f.LogSizeLimit));
    s.LogSizeLimit = qint32(std::isnan(kib) ? 0.0 : std::clamp(kib, 0.0, double(ConfigFile::MaxLogSizeLimitKiB)));
    s.AutoDisconnect = f.AutoDisconnect;
    if (f.StartupState >= 0)
        s.StartupState = qint16(f.StartupState);
    s.DialOnDemand = f.DialOnDemand;
    if (f.PublicAddress >= 0 && f.PublicAddress <= 2)
        s.PublicAddress = PublicAddressMethod(f.PublicAddress);
    s.PublicAddressServer = f.PublicAddressServer;
    // Whole minutes a timer can hold; a text without a number is 0.
    const double minutes = std::nearbyint(leadingNumber(f.PublicAddressInterval));
    s.PublicAddressInterval = qint32(std::isnan(minutes) ? 0.0 : std::clamp(minutes, 0.0, 35791.0));
    s.OnlineCommand = f.OnlineCommand;
    s.OfflineCommand = f.OfflineCommand;
    s.DesktopNotify = f.DesktopNotify;
    s.NTPactive = f.NTPactive;
    window.setVisible(Control::ButtonSynchronizeTime, s.NTPactive);
    window.setVisible(Control::LastCorrection, s.NTPactive);
    window.setEnabled(Control::mnuSyncTime, s.NTPactive);
    s.NTPServer = f.NTPServer;
    s.AutoSyncStartup = f.AutoSyncStartup;
    s.AutoSyncOnline = f.AutoSyncOnline;
    // An offset beyond 32 bits cannot be held: the old one stays.
    if (const auto offset = wholeNumber<qint32>(f.UTCoffset))
        s.UTCoffset = *offset;
    s.useRegistryTimeZoneInfo = f.useRegistryTimeZoneInfo;

    link.Active = f.Active;
    link.RemoteHost = f.RemoteHost;
    link.Login = f.Login;
    link.Password = f.Password;
    link.Template = f.Template;
    link.LocalFile = f.LocalFile;
    link.RemoteFile = f.RemoteFile;
    link.IPDummy = f.IPDummy;
    link.DateTimeDummy = f.DateTimeDummy;
    link.HTTPDummy = f.HTTPDummy;
    link.FTPDummy = f.FTPDummy;
    link.AutoHTTP = f.AutoHTTP;
    link.AutoFTP = f.AutoFTP;
    link.RetryImmediate = f.RetryImmediate;
    // The box is only brought into range when it loses the focus, which
    // Enter on the default button skips; the record never leaves 0..99.
    const double retries = std::nearbyint(leadingNumber(f.RetryCount));
    link.RetryCount = qint16(std::isnan(retries) ? 0.0 : std::clamp(retries, 0.0, 99.0));

    const int m = f.POPCurrentBox;
    MailboxProfile &box = m_context.feature.mailboxes[m];
    window.setVisible(mailBoxCount(m), f.POPActive);
    window.setPicture(mailBox(m), f.POPActive ? Picture::MailON : Picture::MailOFF);
    box.POPActive = f.POPActive;
    box.POPServer = f.POPServer;
    box.POPLogin = f.POPLogin;
    box.POPPassword = f.POPPassword;
    box.POPNotify = f.POPNotify;
    box.POPNotifySound = f.POPNotifySound;
    box.MessageCount = 0; // the count field keeps its text
}

void SetupPages::step(int delta)
{
    const int target = fields.CurrentLink + delta;
    if (!SlotTable<LinkProfile>::isSlot(target))
        return;
    m_context.feature.handle([this, target] {
        store();
        fields.CurrentLink = target;
        load();
    });
}

void SetupPages::prev()
{
    step(-1);
}

void SetupPages::next()
{
    step(+1);
}

void SetupPages::ok()
{
    m_context.feature.handle([this] {
        store();
        // The mailbox set or the interval may have changed.
        if (m_context.stored)
            m_context.stored();
    });
}

void SetupPages::playNotifySound()
{
    const QString sound = fields.POPNotifySound;
    m_context.feature.handle([this, sound] { m_context.sound.play(sound); });
}

void SetupPages::browseTemplate()
{
    const FileOpenRequest request{QStringLiteral("Kestrix Select Template"), AllFilesThenHtm, 2, fields.Template,
                                  true};
    if (const auto chosen = m_files.openFile(request))
        fields.Template = *chosen;
}

void SetupPages::browseLocalFile()
{
    // The page is written there, so the file need not exist yet.
    const FileOpenRequest request{QStringLiteral("Kestrix Select Local File"), AllFilesThenHtm, 2, fields.LocalFile,
                                  false};
    if (const auto chosen = m_files.openFile(request))
        fields.LocalFile = *chosen;
}

void SetupPages::browseNotifySound()
{
    const FileOpenRequest request{QStringLiteral("Kestrix Select Notify Sound File"), AllFilesThenWav, 2,
                                  fields.POPNotifySound, true};
    if (const auto chosen = m_files.openFile(request))
        fields.POPNotifySound = *chosen;
}

QString SetupPages::publicAddressHint(int method)
{
    const QString servers = PublicAddress::defaultServers(PublicAddressMethod(method));
    return servers.isEmpty() ? QString() : QStringLiteral("empty: ") + servers;
}

QString SetupPages::checkedUtcOffset(const QString &text)
{
    const double value = leadingNumber(text);
    if (!std::isfinite(value))
        return text; // too long to write back; the store keeps the old offset
    return plainNumber(value);
}

QString SetupPages::checkedRetryCount(const QString &text)
{
    const double value = leadingNumber(text);
    if (value < 0)
        return QStringLiteral("0");
    if (value > 99)
        return QStringLiteral("99");
    return text;
}

QPoint SetupPages::centredOver(const QRect &mainWindow, const QSize &dialogSize)
{
    const int left = mainWindow.left() - (dialogSize.width() - mainWindow.width()) / 2;
    const int top = mainWindow.top() - (dialogSize.height() - mainWindow.height()) / 2;
    return {std::max(left, 0), std::max(top, 0)};
}
