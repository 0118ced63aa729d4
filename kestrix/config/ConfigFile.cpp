#include "ConfigFile.h"

#include "core/LeadingNumber.h"

#include "common/ByteText.h"
#include "core/MainWindowModel.h"
#include "core/TrackerState.h"
#include "feedback/EventLog.h"

#include <QDir>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

const QString ConfigFile::FileName = QStringLiteral("Kestrix.INI");
// NIST's servers still serve the Time Protocol (RFC 868) on TCP port 37.
const QString ConfigFile::DefaultTimeServer = QStringLiteral("time.nist.gov");
const QByteArray ConfigFile::DefaultScramblingKey = QByteArrayLiteral("YIpHk4wIwO4T9ywYVAyCUQSNzXfxnBT1TIE9WLO6ne");

namespace {

const QString Header = QStringLiteral("[Kestrix]");
const QString LineEnd = QStringLiteral("\r\n");
const QString TrueText = QStringLiteral("True");
const QString FalseText = QStringLiteral("False");

struct TextKey
{
    const char *stem;
    QString LinkProfile::*field;
    bool password;
};

// The ten texts of a link, in file order, between Active and AutoHTTP.
const TextKey LinkTexts[] = {
    {"RemoteHost", &LinkProfile::RemoteHost, false},
    {"Login", &LinkProfile::Login, false},
    {"Password", &LinkProfile::Password, true},
    {"Template", &LinkProfile::Template, false},
    {"LocalFile", &LinkProfile::LocalFile, false},
    {"RemoteFile", &LinkProfile::RemoteFile, false},
    {"IPDummy", &LinkProfile::IPDummy, false},
    {"DateTimeDummy", &LinkProfile::DateTimeDummy, false},
    {"HTTPDummy", &LinkProfile::HTTPDummy, false},
    {"FTPDummy", &LinkProfile::FTPDummy, false},
};

struct MailTextKey
{
    const char *stem;
    QString MailboxProfile::*field;
    bool password;
};

// The four texts of a mailbox, in file order, between POPActive and
// POPNotify.
const MailTextKey MailboxTexts[] = {
    {"POPServer", &MailboxProfile::POPServer, false},
    {"POPLogin", &MailboxProfile::POPLogin, false},
    {"POPPassword", &MailboxProfile::POPPassword, true},
    {"POPNotifySound", &MailboxProfile::POPNotifySound, false},
};

QString slotKey(const char *stem, int slot)
{
    return QLatin1String(stem) + QString::number(slot);
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

QString line(const QString &key, const QString &value)
{
    return key + QLatin1Char('=') + value + QLatin1Char(';') + LineEnd;
}

QString boolText(bool value)
{
    return value ? TrueText : FalseText;
}

template<typename Profile, typename Keys>
bool textsAll(const Profile &profile, const Keys &keys, const Profile &reference)
{
    return std::all_of(std::begin(keys), std::end(keys),
                       [&](const auto &k) { return profile.*k.field == reference.*k.field; });
}

template<typename Profile, typename Keys>
bool textsAllEmpty(const Profile &profile, const Keys &keys)
{
    return std::all_of(std::begin(keys), std::end(keys),
                       [&](const auto &k) { return (profile.*k.field).isEmpty(); });
}

} // namespace

QByteArray ConfigFile::scramblingKey()
{
    const QByteArray fromEnvironment = qgetenv("KESTRIX_SCRAMBLE_KEY");
    return fromEnvironment.isEmpty() ? DefaultScramblingKey : fromEnvironment;
}

ConfigFile::ConfigFile(TrackerSettings &settings, SlotTable<LinkProfile> &links,
                       SlotTable<MailboxProfile> &mailboxes, MainWindowModel &window,
                       const TrackerState &state, QByteArray key, EventLog *log)
    : m_settings(settings)
    , m_links(links)
    , m_mailboxes(mailboxes)
    , m_window(window)
    , m_state(state)
    , m_key(std::move(key))
    , m_log(log)
{
}

QString ConfigFile::filePath() const
{
    // An unset directory means the current one, not the root.
    if (m_state.ConfigDirectory.isEmpty())
        return FileName;
    return m_state.ConfigDirectory + QDir::separator() + FileName;
}

QString ConfigFile::LookupKey(const QString &key) const
{
    const qsizetype at = m_holder.findWord(key);
    if (at < 0)
        return {};
    // A key with no "=" anywhere after it has no value.
    const qsizetype equals = m_holder.findChar(QLatin1Char('='), at);
    if (equals < 0)
        return {};
    const qsizetype start = equals + 1;
    const qsizetype end = m_holder.findChar(QLatin1Char(';'), start);
    return m_holder.mid(start, end < 0 ? -1 : end - start);
}

QByteArray ConfigFile::ScrambleText(const QByteArray &text, const QByteArray &key)
{
    if (key.isEmpty())
        return text;
    QByteArray result(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        result[i] = char(quint8(text.at(i)) ^ quint8(key.at(i % key.size())));
    return result;
}

QString ConfigFile::HexEncode(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QByteArray ConfigFile::HexDecode(const QString &text)
{
    QByteArray result;
    result.reserve((text.size() + 1) / 2);
    for (qsizetype at = 0; at < text.size(); at += 2) {
        int code = 0;
        for (qsizetype i = at; i < std::min(at + 2, text.size()); ++i) {
            const int digit = hexDigit(text.at(i));
            if (digit < 0)
                break;
            code = code * 16 + digit;
        }
        result.append(char(code));
    }
    return result;
}

bool ConfigFile::readBool(const QString &key) const
{
    return LookupKey(key) == TrueText;
}

bool ConfigFile::isScrambledPassword(const QString &stored)
{
    return stored.size() % 2 == 0 && std::all_of(stored.cbegin(), stored.cend(), [](QChar c) {
               return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
           });
}

QString ConfigFile::readPassword(const QString &key) const
{
    const QString stored = LookupKey(key);
    if (stored.isEmpty())
        return {};
    if (!isScrambledPassword(stored)) {
        m_unreadablePasswords << key;
        return {};
    }
    return ByteText::decode(ScrambleText(HexDecode(stored), m_key));
}

QString ConfigFile::writePassword(const QString &password) const
{
    if (password.isEmpty())
        return {};
    return HexEncode(ScrambleText(ByteText::encode(password), m_key));
}

void ConfigFile::showTimeSync(bool active)
{
    m_window.setVisible(Control::ButtonSynchronizeTime, active);
    m_window.setVisible(Control::LastCorrection, active);
    m_window.setEnabled(Control::mnuSyncTime, active);
}

void ConfigFile::applyGlobalDefaults()
{
    m_settings = TrackerSettings();
    m_settings.NTPServer = DefaultTimeServer;
    m_window.setChecked(Control::AutoONline, false);
    m_window.setChecked(Control::AutoOFFline, false);
    m_window.setChecked(Control::AutoTray, false);
    m_window.setChecked(Control::MailCheckStartup, false);
    m_window.setText(Control::LogonTimeout, QStringLiteral("60"));
    m_window.setText(Control::LogoffTimeout, QStringLiteral("45"));
    m_window.setText(Control::MailCheckInterval, QStringLiteral("5"));
    showTimeSync(false);
}

bool ConfigFile::readGlobals()
{
    TrackerSettings &s = m_settings;
    s.LOGReset = readBool(QStringLiteral("LOGReset"));
    s.LOGLink = readBool(QStringLiteral("LOGConnection"));
    s.LOGMail = readBool(QStringLiteral("LOGMail"));
    s.LOGTime = readBool(QStringLiteral("LOGTime"));
    s.AutoDisconnect = readBool(QStringLiteral("AutoDisconnect"));
    const auto startupState = wholeNumber<qint16>(LookupKey(QStringLiteral("StartupState")));
    if (!startupState)
        return false;
    s.StartupState = *startupState;
    s.DialOnDemand = readBool(QStringLiteral("DialOnDemand"));
    s.NTPactive = readBool(QStringLiteral("NTPactive"));
    showTimeSync(s.NTPactive);
    s.NTPServer = LookupKey(QStringLiteral("NTPServer"));
    if (s.NTPServer.isEmpty())
        s.NTPServer = DefaultTimeServer;
    s.AutoSyncStartup = readBool(QStringLiteral("AutoSyncStartup"));
    s.AutoSyncOnline = readBool(QStringLiteral("AutoSyncOnline"));
    const auto utcOffset = wholeNumber<qint32>(LookupKey(QStringLiteral("UTCoffset")));
    if (!utcOffset)
        return false;
    s.UTCoffset = *utcOffset;
    s.useRegistryTimeZoneInfo = readBool(QStringLiteral("useRegistryTimeZoneInfo"));

    m_window.setChecked(Control::AutoONline, readBool(QStringLiteral("AutoONline")));
    m_window.setChecked(Control::AutoOFFline, readBool(QStringLiteral("AutoOFFline")));
    m_window.setChecked(Control::AutoTray, readBool(QStringLiteral("AutoTray")));
    m_window.setChecked(Control::MailCheckStartup, readBool(QStringLiteral("MailCheckStartup")));
    m_window.setText(Control::LogonTimeout, LookupKey(QStringLiteral("LogonTimeout")));
    m_window.setText(Control::LogoffTimeout, LookupKey(QStringLiteral("LogoffTimeout")));
    m_window.setText(Control::MailCheckInterval, LookupKey(QStringLiteral("MailCheckInterval")));
    // Written after the older keys: files without it keep the default.
    const QString logLimit = LookupKey(QStringLiteral("LogSizeLimit"));
    const auto logLimitKiB = wholeNumber<qint32>(logLimit);
    if (!logLimit.isEmpty() && logLimitKiB && *logLimitKiB >= 0 && *logLimitKiB <= MaxLogSizeLimitKiB)
        s.LogSizeLimit = *logLimitKiB;
    return true;
}

void ConfigFile::readLink(int slot)
{
    LinkProfile &link = m_links[slot];
    link.Active = readBool(slotKey("Active", slot));
    m_window.setPicture(linkBox(slot), link.Active ? Picture::IconOFF : Picture::IconDISABLED);
    for (const TextKey &k : LinkTexts) {
        const QString key = slotKey(k.stem, slot);
        link.*k.field = k.password ? readPassword(key) : LookupKey(key);
    }
    link.AutoHTTP = readBool(slotKey("AutoHTTP", slot));
    link.AutoFTP = readBool(slotKey("AutoFTP", slot));
    link.RetryImmediate = readBool(slotKey("RetryImmediate", slot));
    const auto retryCount = wholeNumber<qint32>(LookupKey(slotKey("RetryCount", slot)));
    if (!retryCount) {
        link.applyDefaults();
        return;
    }
    link.RetryCount = qint16(std::clamp<qint32>(*retryCount, 0, 99));
    if (textsAllEmpty(link, LinkTexts))
        link.applyDefaults();
}

void ConfigFile::readMailbox(int slot)
{
    MailboxProfile &mailbox = m_mailboxes[slot];
    mailbox.POPActive = readBool(slotKey("POPActive", slot));
    m_window.setPicture(mailBox(slot), mailbox.POPActive ? Picture::MailON : Picture::MailOFF);
    m_window.setVisible(mailBoxCount(slot), mailbox.POPActive);
    for (const MailTextKey &k : MailboxTexts) {
        const QString key = slotKey(k.stem, slot);
        mailbox.*k.field = k.password ? readPassword(key) : LookupKey(key);
    }
    mailbox.POPNotify = readBool(slotKey("POPNotify", slot));
    if (textsAllEmpty(mailbox, MailboxTexts))
        mailbox.applyDefaults();
}

void ConfigFile::reportRefused(const QString &what, TextBuffer::Load why) const
{
    const QString reason = why == TextBuffer::Load::TooLarge
        ? QStringLiteral("is larger than %1 MiB").arg(MaxFileBytes / (1024 * 1024))
        : QStringLiteral("is not a regular file");
    const QString message = FileName + QLatin1Char(' ') + reason + QStringLiteral(": ") + what;
    m_window.setText(Control::StatusPanel3, message);
    if (m_log)
        m_log->WriteLog(message);
    std::fprintf(stderr, "kestrix: %s %s: %s\n", qPrintable(filePath()), qPrintable(reason), qPrintable(what));
}

void ConfigFile::ReadConfiguration()
{
    m_unreadablePasswords.clear();
    // A failed load keeps the holder's text, so the slots below still read
    // what the last successful load or save left there. A FIFO or device
    // in the file's place, or a file no configuration reaches the size of,
    // is not read at all.
    TextBuffer::removeLeftovers(filePath(), TextBuffer::OwnerOnly, m_runStart);
    const TextBuffer::Load loaded = m_holder.load(filePath(), MaxFileBytes);
    if (loaded == TextBuffer::Load::NotRegularFile || loaded == TextBuffer::Load::TooLarge)
        reportRefused(QStringLiteral("not read, the defaults apply"), loaded);
    if (loaded != TextBuffer::Load::Loaded || !readGlobals())
        applyGlobalDefaults();
    for (int slot = 1; slot <= SlotCount; ++slot)
        readLink(slot);
    // A page a crash cut off leaves its temporary file beside the page,
    // under the same guards as the INI's.
    for (int slot = 1; slot <= SlotCount; ++slot) {
        if (!m_links[slot].LocalFile.isEmpty())
            TextBuffer::removeLeftovers(m_links[slot].LocalFile, TextBuffer::OwnerOnly, m_runStart);
    }
    for (int slot = 1; slot <= SlotCount; ++slot)
        readMailbox(slot);
    readLaterKeys();
}

void ConfigFile::readLaterKeys()
{
    // A file written before these keys existed reads as their defaults.
    TrackerSettings &s = m_settings;
    const TrackerSettings defaults;
    const QString method = LookupKey(QStringLiteral("PublicAddress")).trimmed();
    if (method.compare(QLatin1String("STUN"), Qt::CaseInsensitive) == 0)
        s.PublicAddress = PublicAddressMethod::Stun;
    else if (method.compare(QLatin1String("HTTP"), Qt::CaseInsensitive) == 0)
        s.PublicAddress = PublicAddressMethod::Http;
    else
        s.PublicAddress = PublicAddressMethod::Off;
    s.PublicAddressServer = LookupKey(QStringLiteral("PublicAddressServer"));
    const QString interval = QStringLiteral("PublicAddressInterval");
    if (m_holder.findWord(interval) < 0) {
        s.PublicAddressInterval = defaults.PublicAddressInterval;
    } else {
        // Minutes a timer can hold; none below 0.
        const double minutes = std::nearbyint(leadingNumber(LookupKey(interval)));
        s.PublicAddressInterval = qint32(std::isnan(minutes) ? 0.0 : std::clamp(minutes, 0.0, 35791.0));
    }
    s.DesktopNotify = readBool(QStringLiteral("DesktopNotify"));
    s.OnlineCommand = LookupKey(QStringLiteral("OnlineCommand"));
    s.OfflineCommand = LookupKey(QStringLiteral("OfflineCommand"));
}

QString ConfigFile::laterLines() const
{
    // A file in the original format that none of them is needed for is
    // written as it was: only when one of them is not at its default, or
    // the file had them already, do all of them follow.
    const TrackerSettings &s = m_settings;
    const TrackerSettings defaults;
    const bool atDefaults = s.PublicAddress == defaults.PublicAddress
        && s.PublicAddressServer == defaults.PublicAddressServer
        && s.PublicAddressInterval == defaults.PublicAddressInterval && s.DesktopNotify == defaults.DesktopNotify
        && s.OnlineCommand == defaults.OnlineCommand && s.OfflineCommand == defaults.OfflineCommand;
    const QStringList keys = {QStringLiteral("PublicAddress"), QStringLiteral("PublicAddressServer"),
                              QStringLiteral("PublicAddressInterval"), QStringLiteral("DesktopNotify"),
                              QStringLiteral("OnlineCommand"), QStringLiteral("OfflineCommand")};
    const bool inFile = std::any_of(keys.cbegin(), keys.cend(), [this](const QString &key) {
        return m_holder.findWord(key) >= 0;
    });
    if (atDefaults && !inFile)
        return {};
    QString method = QStringLiteral("Off");
    if (s.PublicAddress == PublicAddressMethod::Stun)
        method = QStringLiteral("STUN");
    else if (s.PublicAddress == PublicAddressMethod::Http)
        method = QStringLiteral("HTTP");
    QString text = line(QStringLiteral("PublicAddress"), method);
    text += line(QStringLiteral("PublicAddressServer"), s.PublicAddressServer);
    text += line(QStringLiteral("PublicAddressInterval"), QString::number(s.PublicAddressInterval));
    text += line(QStringLiteral("DesktopNotify"), boolText(s.DesktopNotify));
    text += line(QStringLiteral("OnlineCommand"), s.OnlineCommand);
    text += line(QStringLiteral("OfflineCommand"), s.OfflineCommand);
    return text;
}

QString ConfigFile::buildText() const
{
    const TrackerSettings &s = m_settings;
    QString text = Header + LineEnd;
    text += line(QStringLiteral("LOGReset"), boolText(s.LOGReset));
    text += line(QStringLiteral("LOGConnection"), boolText(s.LOGLink));
    text += line(QStringLiteral("LOGMail"), boolText(s.LOGMail));
    text += line(QStringLiteral("LOGTime"), boolText(s.LOGTime));
    text += line(QStringLiteral("AutoDisconnect"), boolText(s.AutoDisconnect));
    text += line(QStringLiteral("StartupState"), QString::number(s.StartupState));
    text += line(QStringLiteral("DialOnDemand"), boolText(s.DialOnDemand));
    text += line(QStringLiteral("NTPactive"), boolText(s.NTPactive));
    text += line(QStringLiteral("NTPServer"), s.NTPServer);
    text += line(QStringLiteral("AutoSyncStartup"), boolText(s.AutoSyncStartup));
    text += line(QStringLiteral("AutoSyncOnline"), boolText(s.AutoSyncOnline));
    text += line(QStringLiteral("UTCoffset"), QString::number(s.UTCoffset));
    text += line(QStringLiteral("useRegistryTimeZoneInfo"), boolText(s.useRegistryTimeZoneInfo));
    text += line(QStringLiteral("AutoONline"), boolText(m_window.isChecked(Control::AutoONline)));
    text += line(QStringLiteral("AutoOFFline"), boolText(m_window.isChecked(Control::AutoOFFline)));
    text += line(QStringLiteral("AutoTray"), boolText(m_window.isChecked(Control::AutoTray)));
    text += line(QStringLiteral("MailCheckStartup"), boolText(m_window.isChecked(Control::MailCheckStartup)));
    text += line(QStringLiteral("LogonTimeout"), m_window.text(Control::LogonTimeout));
    text += line(QStringLiteral("LogoffTimeout"), m_window.text(Control::LogoffTimeout));
    text += line(QStringLiteral("MailCheckInterval"), m_window.text(Control::MailCheckInterval));

    const LinkProfile linkDefaults;
    for (int slot = 1; slot <= SlotCount; ++slot) {
        const LinkProfile &link = m_links[slot];
        if (textsAll(link, LinkTexts, linkDefaults) || textsAllEmpty(link, LinkTexts))
            continue;
        text += line(slotKey("Active", slot), boolText(link.Active));
        for (const TextKey &k : LinkTexts) {
            const QString &value = link.*k.field;
            text += line(slotKey(k.stem, slot), k.password ? writePassword(value) : value);
        }
        text += line(slotKey("AutoHTTP", slot), boolText(link.AutoHTTP));
        text += line(slotKey("AutoFTP", slot), boolText(link.AutoFTP));
        text += line(slotKey("RetryImmediate", slot), boolText(link.RetryImmediate));
        text += line(slotKey("RetryCount", slot), QString::number(link.RetryCount));
    }

    const MailboxProfile mailboxDefaults;
    for (int slot = 1; slot <= SlotCount; ++slot) {
        const MailboxProfile &mailbox = m_mailboxes[slot];
        if (textsAll(mailbox, MailboxTexts, mailboxDefaults) || textsAllEmpty(mailbox, MailboxTexts))
            continue;
        text += line(slotKey("POPActive", slot), boolText(mailbox.POPActive));
        for (const MailTextKey &k : MailboxTexts) {
            const QString &value = mailbox.*k.field;
            text += line(slotKey(k.stem, slot), k.password ? writePassword(value) : value);
        }
        text += line(slotKey("POPNotify", slot), boolText(mailbox.POPNotify));
    }
    // Readers of the original format skip what they do not know.
    text += laterLines();
    // Last, and like the keys above only once it is needed: not at its
    // default, or already in the file.
    if (s.LogSizeLimit != TrackerSettings::DefaultLogSizeLimit || m_holder.findWord(QStringLiteral("LogSizeLimit")) >= 0)
        text += line(QStringLiteral("LogSizeLimit"), QString::number(s.LogSizeLimit));
    return text;
}

bool ConfigFile::SaveConfiguration()
{
    // What reading refuses is not replaced either: it is not a
    // configuration, and a device or FIFO must not be touched.
    const TextBuffer::Load existing = TextBuffer::inspect(filePath(), MaxFileBytes);
    if (existing == TextBuffer::Load::NotRegularFile || existing == TextBuffer::Load::TooLarge) {
        reportRefused(QStringLiteral("left alone, the settings are not saved"), existing);
        return false;
    }
    // The holder takes the new text only once it is on disk, so that it
    // always matches the last file successfully written or read.
    TextBuffer built;
    built.setText(buildText());
    QString reason;
    if (!built.saveFile(filePath(), TextBuffer::OwnerOnly, &reason)) {
        reportSaveFailed(reason);
        return false;
    }
    m_holder = built;
    return true;
}

void ConfigFile::reportSaveFailed(const QString &reason) const
{
    // The settings are lost unless the user hears of it: shown, logged
    // whatever the log settings, and said on standard error.
    const QString message = FileName + QStringLiteral(" not saved: ") + reason;
    m_window.setText(Control::StatusPanel3, message);
    if (m_log)
        m_log->WriteLog(message);
    std::fprintf(stderr, "kestrix: %s not saved: %s\n", qPrintable(filePath()), qPrintable(reason));
}
