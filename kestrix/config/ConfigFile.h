#pragma once

#include "core/DnsNameProfile.h"
#include "core/Records.h"
#include "core/TextBuffer.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

class EventLog;
class MainWindowModel;
struct TrackerState;
template<typename Record> struct SettingRow;
template<typename Record> struct SettingGroup;

// Kestrix.INI: every setting of the tracker in one INI-like text file.
// The file is not parsed by sections: it is loaded whole into a text
// holder and each key is found by a text search, so lines may stand in any
// order and a key that stands twice counts at its first occurrence.
//
// Passwords are stored XOR-scrambled and hex-encoded. That only keeps them
// from being read at a glance: anyone with the program (or the key) gets
// them back, so it is obfuscation, not encryption. The file is therefore
// kept readable and writable by its owner only.
class ConfigFile
{
public:
    static const QString FileName;          // "Kestrix.INI"
    static const QString DefaultTimeServer; // answers RFC 868 on TCP port 37
    static const QByteArray DefaultScramblingKey;
    // No configuration comes near this size, even with every text at the
    // longest path the system allows; a larger file is not a configuration
    // and is neither read nor replaced.
    static constexpr qint64 MaxFileBytes = 1024 * 1024;
    // The largest LogSizeLimit read (KiB, 1 TiB); beyond it the default.
    static constexpr qint32 MaxLogSizeLimitKiB = 1024 * 1024 * 1024;

    // The key passwords are scrambled with: KESTRIX_SCRAMBLE_KEY when set and
    // not empty, else the built-in default.
    static QByteArray scramblingKey();

    // A file refused (see MaxFileBytes) is reported in status panel 3, on
    // standard error and, when log is given, in the event log.
    ConfigFile(TrackerSettings &settings, SlotTable<LinkProfile> &links,
               SlotTable<MailboxProfile> &mailboxes, MainWindowModel &window,
               const TrackerState &state, QByteArray key = scramblingKey(), EventLog *log = nullptr);

    // The DNS names kept in the file after every other line; without them
    // none are read or written.
    void setDnsNames(SlotTable<DnsNameProfile> &names) { m_dnsNames = &names; }

    // Fills the settings, the window controls that hold settings, the link
    // and mailbox records and their icons from the file. Never fails
    // outward: whatever cannot be read ends in defaults. Only a regular file
    // of at most MaxFileBytes is read; another is refused, with a message.
    // Temporary files that saves of earlier runs left behind (a crash
    // before the rename) are removed first.
    void ReadConfiguration();

    // Writes every setting back, replacing the file. Returns false when the
    // file could not be written (saying why in status panel 3, the log and
    // on standard error), or when it is one that reading refuses (with a
    // message); the old file and the holder are then left as they were.
    bool SaveConfiguration();

    // The value of key in the holder's text; empty when the key is absent.
    QString LookupKey(const QString &key) const;

    // XOR with key, byte by byte, the key repeating; its own inverse.
    static QByteArray ScrambleText(const QByteArray &text, const QByteArray &key);
    // Two upper-case hex digits per byte.
    static QString HexEncode(const QByteArray &bytes);
    // Two characters per byte, a single last character a group of its own;
    // a group that is not hex reads as its hex leading part, or 0.
    static QByteArray HexDecode(const QString &text);

    // Whether a stored password has the form SaveConfiguration writes: an
    // even number of upper-case hexadecimal digits. A password typed into
    // the file in clear rarely has it.
    static bool isScrambledPassword(const QString &stored);
    // The password keys ("Password2", "POPPassword1") whose stored value
    // did not have that form at the last ReadConfiguration. Those slots were
    // read with no password rather than with the bytes unscrambling would
    // make of it.
    const QStringList &unreadablePasswords() const { return m_unreadablePasswords; }

    // Path of the file in the state's current ConfigDirectory.
    QString filePath() const;
    const TextBuffer &holder() const { return m_holder; }

private:
    bool readGlobals();
    void applyGlobalDefaults();
    void showTimeSync(bool active);
    void readLink(int slot);
    void readMailbox(int slot);
    // The keys that came after the original ones, read and written after
    // them: public address discovery, the run commands, notifications.
    void readLaterKeys();

    // A row's value from the file; false when its number cannot be read
    // and the group's rule applies. slot 0: a global.
    template<typename Record>
    bool readRow(Record &record, const SettingRow<Record> &row, int slot) const;
    template<typename Record>
    bool readRows(Record &record, const SettingGroup<Record> &group, int slot) const;
    template<typename Record>
    QString rowLine(const Record &record, const SettingRow<Record> &row, int slot) const;
    // The group's lines, or none when its rule leaves it out.
    template<typename Record>
    QString groupLines(const Record &record, const SettingGroup<Record> &group, int slot) const;

    bool readBool(const QString &key) const;
    QString readPassword(const QString &key) const;
    QString writePassword(const QString &password) const;

    QString buildText() const;
    void readDnsName(int slot);
    void reportRefused(const QString &what, TextBuffer::Load why) const;
    void reportSaveFailed(const QString &reason) const;

    TrackerSettings &m_settings;
    SlotTable<LinkProfile> &m_links;
    SlotTable<MailboxProfile> &m_mailboxes;
    SlotTable<DnsNameProfile> *m_dnsNames = nullptr;
    MainWindowModel &m_window;
    const TrackerState &m_state;
    QByteArray m_key;
    EventLog *m_log;
    const QDateTime m_runStart = QDateTime::currentDateTimeUtc();
    TextBuffer m_holder; // text of the last successful load or save
    mutable QStringList m_unreadablePasswords; // noted while reading
};
