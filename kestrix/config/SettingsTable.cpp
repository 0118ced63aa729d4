#include "SettingsTable.h"

#include "ConfigFile.h"

#include "core/LeadingNumber.h"

#include <algorithm>
#include <cmath>

namespace {

using S = TrackerSettings;
using L = LinkProfile;
using M = MailboxProfile;
using D = DnsNameProfile;

// The row builders: one call per setting, in file order.
template<typename R>
SettingRow<R> check(const char *key, bool R::*member, const char *field)
{
    SettingRow<R> row;
    row.key = key;
    row.kind = SettingKind::Bool;
    row.member = member;
    row.field = field;
    return row;
}

template<typename R>
SettingRow<R> text(const char *key, QString R::*member, const char *field)
{
    SettingRow<R> row;
    row.key = key;
    row.kind = SettingKind::Text;
    row.member = member;
    row.field = field;
    return row;
}

template<typename R>
SettingRow<R> password(const char *key, QString R::*member, const char *field)
{
    SettingRow<R> row = text(key, member, field);
    row.kind = SettingKind::Password;
    return row;
}

template<typename R, typename T, typename P>
SettingRow<R> number(const char *key, T R::*member, FileNumber file, BoxNumber box, SettingBounds bounds,
                     const char *field, P SetupPageFields::*page)
{
    SettingRow<R> row;
    row.key = key;
    row.kind = SettingKind::Number;
    row.member = member;
    row.fileNumber = file;
    row.boxNumber = box;
    row.bounds = bounds;
    row.field = field;
    row.page = page;
    return row;
}

template<typename R, std::size_t N>
SettingRow<R> choice(const char *key, PublicAddressMethod R::*member, const char *const (&names)[N],
                     const char *field, int SetupPageFields::*page)
{
    SettingRow<R> row;
    row.key = key;
    row.kind = SettingKind::Choice;
    row.member = member;
    row.names = names;
    row.nameCount = int(N);
    row.bounds = {0, qint64(N) - 1};
    row.field = field;
    row.page = page;
    return row;
}

// Settings the main window's controls hold, with the control's default.
SettingRow<S> controlCheck(const char *key, Control control)
{
    SettingRow<S> row;
    row.key = key;
    row.kind = SettingKind::Bool;
    row.control = control;
    return row;
}

SettingRow<S> controlText(const char *key, Control control, const char *defaultText)
{
    SettingRow<S> row;
    row.key = key;
    row.kind = SettingKind::Text;
    row.control = control;
    row.defaultText = defaultText;
    return row;
}

// A text whose empty value reads as the record's default: a choice that
// a file without it, or with it left blank, makes as the default.
template<typename R>
SettingRow<R> textOrDefault(const char *key, QString R::*member, const char *field, const char *defaultText)
{
    SettingRow<R> row = text(key, member, field);
    row.defaultText = defaultText;
    row.emptyReadsDefault = true;
    return row;
}

SettingRow<S> orDefault(SettingRow<S> row, const char *defaultText)
{
    row.defaultText = defaultText;
    row.emptyReadsDefault = true;
    return row;
}

const char *const PublicAddressNames[] = {"Off", "STUN", "HTTP"};

const SettingBounds StartupStates{0, 3};
// Minutes a timer can hold.
const SettingBounds TimerMinutes{0, 35791};
const SettingBounds Retries{0, 99};
const SettingBounds LogKiB{0, ConfigFile::MaxLogSizeLimitKiB};
// Seconds a DNS record may be cached (RFC 2181: 31 bits).
const SettingBounds TtlSeconds{0, 2147483647};

template<typename R, std::size_t N>
SettingGroup<R> group(const SettingRow<R> (&rows)[N], GroupWrite write, bool resetWithGlobals)
{
    return {rows, N, write, resetWithGlobals};
}

} // namespace

namespace SettingsTable {

const SettingGroup<TrackerSettings> &globals()
{
    // Read once the other files' statics are made.
    static const QByteArray timeServer = ConfigFile::DefaultTimeServer.toLatin1();
    static const SettingRow<S> rows[] = {
        check("LOGReset", &S::LOGReset, "LOGReset"),
        check("LOGConnection", &S::LOGLink, "LOGLink"),
        check("LOGMail", &S::LOGMail, "LOGMail"),
        check("LOGTime", &S::LOGTime, "LOGTime"),
        check("AutoDisconnect", &S::AutoDisconnect, "AutoDisconnect"),
        number("StartupState", &S::StartupState, FileNumber::Whole, BoxNumber::ListIndex, StartupStates,
               "StartupState", &SetupPageFields::StartupState),
        check("DialOnDemand", &S::DialOnDemand, "DialOnDemand"),
        check("NTPactive", &S::NTPactive, "NTPactive"),
        orDefault(text("NTPServer", &S::NTPServer, "NTPServer"), timeServer.constData()),
        check("AutoSyncStartup", &S::AutoSyncStartup, "AutoSyncStartup"),
        check("AutoSyncOnline", &S::AutoSyncOnline, "AutoSyncOnline"),
        number("UTCoffset", &S::UTCoffset, FileNumber::Whole, BoxNumber::Whole, {}, "UTCoffset",
               &SetupPageFields::UTCoffset),
        check("useRegistryTimeZoneInfo", &S::useRegistryTimeZoneInfo, "useRegistryTimeZoneInfo"),
        controlCheck("AutoONline", Control::AutoONline),
        controlCheck("AutoOFFline", Control::AutoOFFline),
        controlCheck("AutoTray", Control::AutoTray),
        controlCheck("MailCheckStartup", Control::MailCheckStartup),
        controlText("LogonTimeout", Control::LogonTimeout, "60"),
        controlText("LogoffTimeout", Control::LogoffTimeout, "45"),
        controlText("MailCheckInterval", Control::MailCheckInterval, "5"),
    };
    static const auto g = group(rows, GroupWrite::Always, true);
    return g;
}

const SettingGroup<LinkProfile> &link()
{
    static const SettingRow<L> rows[] = {
        check("Active", &L::Active, "Active"),
        text("RemoteHost", &L::RemoteHost, "RemoteHost"),
        text("Login", &L::Login, "Login"),
        password("Password", &L::Password, "Password"),
        text("Template", &L::Template, "Template"),
        text("LocalFile", &L::LocalFile, "LocalFile"),
        text("RemoteFile", &L::RemoteFile, "RemoteFile"),
        text("IPDummy", &L::IPDummy, "IPDummy"),
        text("DateTimeDummy", &L::DateTimeDummy, "DateTimeDummy"),
        text("HTTPDummy", &L::HTTPDummy, "HTTPDummy"),
        text("FTPDummy", &L::FTPDummy, "FTPDummy"),
        check("AutoHTTP", &L::AutoHTTP, "AutoHTTP"),
        check("AutoFTP", &L::AutoFTP, "AutoFTP"),
        check("RetryImmediate", &L::RetryImmediate, "RetryImmediate"),
        number("RetryCount", &L::RetryCount, FileNumber::WholeClamped, BoxNumber::Rounded, Retries, "RetryCount",
               &SetupPageFields::RetryCount),
    };
    static const auto g = group(rows, GroupWrite::UnlessDefaultSlot, false);
    return g;
}

const SettingGroup<MailboxProfile> &mailbox()
{
    static const SettingRow<M> rows[] = {
        check("POPActive", &M::POPActive, "POPActive"),
        text("POPServer", &M::POPServer, "POPServer"),
        text("POPLogin", &M::POPLogin, "POPLogin"),
        password("POPPassword", &M::POPPassword, "POPPassword"),
        text("POPNotifySound", &M::POPNotifySound, "POPNotifySound"),
        check("POPNotify", &M::POPNotify, "POPNotify"),
    };
    static const auto g = group(rows, GroupWrite::UnlessDefaultSlot, false);
    return g;
}

const SettingGroup<TrackerSettings> &laterKeys()
{
    static const SettingRow<S> rows[] = {
        choice("PublicAddress", &S::PublicAddress, PublicAddressNames, "PublicAddress", &SetupPageFields::PublicAddress),
        text("PublicAddressServer", &S::PublicAddressServer, "PublicAddressServer"),
        number("PublicAddressInterval", &S::PublicAddressInterval, FileNumber::Rounded, BoxNumber::Rounded, TimerMinutes,
               "PublicAddressInterval", &SetupPageFields::PublicAddressInterval),
        check("DesktopNotify", &S::DesktopNotify, "DesktopNotify"),
        text("OnlineCommand", &S::OnlineCommand, "OnlineCommand"),
        text("OfflineCommand", &S::OfflineCommand, "OfflineCommand"),
    };
    static const auto g = group(rows, GroupWrite::AllOrNone, false);
    return g;
}

const SettingGroup<TrackerSettings> &newestKeys()
{
        // Read with the globals; a new key goes last.
    static const SettingRow<S> rows[] = {
        number("LogSizeLimit", &S::LogSizeLimit, FileNumber::WholeInBounds, BoxNumber::Rounded, LogKiB, "LogSizeLimit",
               &SetupPageFields::LogSizeLimit),
        // Only a slot whose password is in the keyring has its key.
        text("PasswordStore1", &S::PasswordStore1, nullptr),
        text("PasswordStore2", &S::PasswordStore2, nullptr),
        text("PasswordStore3", &S::PasswordStore3, nullptr),
        text("PasswordStore4", &S::PasswordStore4, nullptr),
        text("PasswordStore5", &S::PasswordStore5, nullptr),
        text("POPPasswordStore1", &S::POPPasswordStore1, nullptr),
        text("POPPasswordStore2", &S::POPPasswordStore2, nullptr),
        text("POPPasswordStore3", &S::POPPasswordStore3, nullptr),
        text("POPPasswordStore4", &S::POPPasswordStore4, nullptr),
        text("POPPasswordStore5", &S::POPPasswordStore5, nullptr),
    };
    static const auto g = group(rows, GroupWrite::EachOnceNeeded, true);
    return g;
}

const SettingGroup<DnsNameProfile> &dnsName()
{
    static const SettingRow<D> rows[] = {
        textOrDefault("DNSProtocol", &D::Protocol, "DNSProtocol", "dyndns2"),
        text("DNSServer", &D::Server, "DNSServer"),
        text("DNSName", &D::Name, "DNSName"),
        textOrDefault("DNSFamilies", &D::Families, "DNSFamilies", "A,AAAA"),
        text("DNSLogin", &D::Login, "DNSLogin"),
        password("DNSPassword", &D::Password, "DNSPassword"),
        text("DNSZone", &D::Zone, "DNSZone"),
        text("DNSKeyName", &D::KeyName, "DNSKeyName"),
        textOrDefault("DNSKeyAlgorithm", &D::KeyAlgorithm, "DNSKeyAlgorithm", "hmac-sha256"),
        number("DNSTTL", &D::TTL, FileNumber::Rounded, BoxNumber::Rounded, TtlSeconds, "DNSTTL",
               &SetupPageFields::DnsTTL),
        textOrDefault("DNSMyIP", &D::MyIP, "DNSMyIP", "combined"),
    };
    static const auto g = group(rows, GroupWrite::UnlessDefaultSlot, false);
    return g;
}

const SettingGroup<LinkProfile> &newestLinkKeys()
{
    // Read with each link, written after the globals' newest keys.
    static const SettingRow<L> rows[] = {
        text("KeyFile", &L::KeyFile, "KeyFile"),
        text("CAFile", &L::CAFile, "CAFile"),
    };
    static const auto g = group(rows, GroupWrite::EachOnceNeeded, false);
    return g;
}

const SettingGroup<MailboxProfile> &newestMailboxKeys()
{
    static const SettingRow<M> rows[] = {
        text("POPCAFile", &M::POPCAFile, "POPCAFile"),
    };
    static const auto g = group(rows, GroupWrite::EachOnceNeeded, false);
    return g;
}

const SettingGroup<TrackerSettings> &globalGroup(int index)
{
    switch (index) {
    case 0:
        return globals();
    case 1:
        return laterKeys();
    default:
        return newestKeys();
    }
}

} // namespace SettingsTable

qint64 SettingValue::roundedInto(const QString &text, const SettingBounds &bounds)
{
    const double rounded = std::nearbyint(leadingNumber(text));
    return qint64(std::isnan(rounded) ? 0.0 : std::clamp(rounded, double(bounds.min), double(bounds.max)));
}
