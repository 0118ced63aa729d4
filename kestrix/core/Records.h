#pragma once

#include "PublicAddressMethod.h"

#include <QString>

#include <array>

// The settings records of the tracker. Five links and five mailboxes live
// in fixed tables for the whole run; slots are numbered 1 to 5.

constexpr int SlotCount = 5;

struct LinkProfile
{
    bool Active = false;
    QString RemoteHost = QStringLiteral("YourFTPserver");
    QString Login = QStringLiteral("YourLOGINid");
    QString Password; // plain in memory, scrambled only in the file
    QString Template = QStringLiteral("Kestrix_.htm");
    QString LocalFile = QStringLiteral("Kestrix.htm");
    QString RemoteFile = QStringLiteral("Kestrix.htm");
    QString IPDummy = QStringLiteral("NOT.ON.LINE.NOW");
    QString DateTimeDummy = QStringLiteral("<$DateTime>");
    QString HTTPDummy = QStringLiteral("HTTP Server NOT available");
    QString FTPDummy = QStringLiteral("FTP Server NOT available");
    bool AutoHTTP = false;
    bool AutoFTP = false;
    bool RetryImmediate = false;
    qint16 RetryCount = 0; // 0..99
    QString KeyFile; // private key for an sftp:// host; empty: the user's own keys
    QString CAFile; // PEM CA certificates its TLS server is trusted by, beside the system's
    qint16 LastStatus = 0; // run time only, never stored

    // The link defaults, applied as a unit; LastStatus is kept.
    void applyDefaults()
    {
        const qint16 lastStatus = LastStatus;
        *this = LinkProfile();
        LastStatus = lastStatus;
    }
};

struct MailboxProfile
{
    bool POPActive = false;
    QString POPServer = QStringLiteral("YourPOPserver");
    QString POPLogin = QStringLiteral("YourLOGINid");
    QString POPPassword;
    bool POPNotify = false;
    QString POPNotifySound = QStringLiteral("yougotmail.wav");
    QString POPCAFile; // PEM CA certificates its TLS server is trusted by, beside the system's
    qint32 MessageCount = 0; // run time only: mirrors the count field

    // The mailbox defaults; POPNotify and the run-time count are kept.
    void applyDefaults()
    {
        const bool notify = POPNotify;
        const qint32 count = MessageCount;
        *this = MailboxProfile();
        POPNotify = notify;
        MessageCount = count;
    }
};

// The global options held as fields. The seven options held by controls of
// the main window (AutoONline, AutoOFFline, AutoTray, MailCheckStartup and
// the three timeout/interval boxes) live in the MainWindowModel.
struct TrackerSettings
{
    bool LOGReset = true;
    bool LOGLink = false; // file key "LOGConnection"
    bool LOGMail = false;
    bool LOGTime = false;
    bool AutoDisconnect = false;
    qint16 StartupState = 0; // 0 normal, 1 minimized, 2 maximized, 3 tray
    bool DialOnDemand = false;
    bool NTPactive = false;
    QString NTPServer;
    bool AutoSyncStartup = true;
    bool AutoSyncOnline = true;
    qint32 UTCoffset = 420;
    bool useRegistryTimeZoneInfo = true;
    // Kestrix.LOG is kept under this many KiB by moving it to Kestrix.LOG.1
    // (file key "LogSizeLimit"); 0: no limit.
    static constexpr qint32 DefaultLogSizeLimit = 4096;
    qint32 LogSizeLimit = DefaultLogSizeLimit;

    // Behind a NAT the page gets the address the Internet sees, asked of
    // these servers (empty: the method's defaults) and asked again every
    // PublicAddressInterval minutes (0: only at each new connection).
    PublicAddressMethod PublicAddress = PublicAddressMethod::Off;
    QString PublicAddressServer;
    qint32 PublicAddressInterval = 10;
    // Commands run after each online and each offline run; empty: none.
    QString OnlineCommand;
    QString OfflineCommand;
    // New mail and failed publishing shown as desktop notifications.
    bool DesktopNotify = false;
    // Where a link's or mailbox's password is kept when not in Kestrix.INI
    // (file keys PasswordStoren, POPPasswordStoren): "keyring", the
    // desktop's Secret Service; empty, the file.
    QString PasswordStore1, PasswordStore2, PasswordStore3, PasswordStore4, PasswordStore5;
    QString POPPasswordStore1, POPPasswordStore2, POPPasswordStore3, POPPasswordStore4, POPPasswordStore5;

    bool anyLogGate() const { return LOGLink || LOGMail || LOGTime; }
    // The store of the password of link or mailbox slot (1..5).
    QString &passwordStore(bool mailbox, int slot)
    {
        QString *const links[] = {&PasswordStore1, &PasswordStore2, &PasswordStore3, &PasswordStore4, &PasswordStore5};
        QString *const boxes[] = {&POPPasswordStore1, &POPPasswordStore2, &POPPasswordStore3, &POPPasswordStore4,
                                  &POPPasswordStore5};
        return *(mailbox ? boxes : links)[slot - 1];
    }
    const QString &passwordStore(bool mailbox, int slot) const
    {
        return const_cast<TrackerSettings *>(this)->passwordStore(mailbox, slot);
    }
    static QString keyring() { return QStringLiteral("keyring"); }
};

enum class StartupWindowState : qint16 { Normal = 0, Minimized = 1, Maximized = 2, Tray = 3 };

// Fixed tables indexed by slot 1..5 (index 0 unused, so slot numbers read
// as they do everywhere else).
template<typename T>
class SlotTable
{
public:
    T &operator[](int slot) { return m_items.at(std::size_t(slot)); }
    const T &operator[](int slot) const { return m_items.at(std::size_t(slot)); }
    static bool isSlot(int slot) { return slot >= 1 && slot <= SlotCount; }

private:
    std::array<T, SlotCount + 1> m_items{};
};
