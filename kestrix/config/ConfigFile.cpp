#include "ConfigFile.h"

#include "SettingsTable.h"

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

// The key of a row, with the slot number in a slot group.
QString rowKey(const char *key, int slot)
{
    return slot > 0 ? slotKey(key, slot) : QLatin1String(key);
}

// Whether the record's texts are all the reference's, or all empty.
template<typename Record>
bool textsAtDefaultsOrEmpty(const Record &record, const SettingGroup<Record> &group)
{
    const Record defaults;
    bool atDefaults = true;
    bool empty = true;
    for (const SettingRow<Record> &row : group) {
        if (!row.isText())
            continue;
        const QString &value = SettingValue::textOf(record, row);
        atDefaults = atDefaults && value == SettingValue::textOf(defaults, row);
        empty = empty && value.isEmpty();
    }
    return atDefaults || empty;
}

template<typename Record>
bool textsEmpty(const Record &record, const SettingGroup<Record> &group)
{
    return std::all_of(group.begin(), group.end(), [&](const SettingRow<Record> &row) {
        return !row.isText() || SettingValue::textOf(record, row).isEmpty();
    });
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
    for (int g = 0; g < SettingsTable::GlobalGroupCount; ++g) {
        const SettingGroup<TrackerSettings> &group = SettingsTable::globalGroup(g);
        if (!group.resetWithGlobals)
            continue;
        for (const SettingRow<TrackerSettings> &row : group) {
            const QString text = QString::fromLatin1(row.defaultText);
            if (row.control != Control::Count && row.kind == SettingKind::Bool)
                m_window.setChecked(row.control, false);
            else if (row.control != Control::Count)
                m_window.setText(row.control, text);
            else if (row.defaultText)
                SettingValue::textOf(m_settings, row) = text;
        }
    }
    showTimeSync(false);
}

template<typename Record>
bool ConfigFile::readRow(Record &record, const SettingRow<Record> &row, int slot) const
{
    const QString key = rowKey(row.key, slot);
    switch (row.kind) {
    case SettingKind::Bool:
        if (row.heldByControl())
            m_window.setChecked(row.control, readBool(key));
        else
            SettingValue::setBool(record, row, readBool(key));
        return true;
    case SettingKind::Text: {
        QString value = LookupKey(key);
        if (row.emptyReadsDefault && value.isEmpty())
            value = QString::fromLatin1(row.defaultText);
        if (row.heldByControl())
            m_window.setText(row.control, value);
        else
            SettingValue::textOf(record, row) = value;
        return true;
    }
    case SettingKind::Password:
        SettingValue::textOf(record, row) = readPassword(key);
        return true;
    case SettingKind::Choice: {
        const QString name = LookupKey(key).trimmed();
        int index = 0;
        for (int i = 0; i < row.nameCount; ++i)
            if (name.compare(QLatin1String(row.names[i]), Qt::CaseInsensitive) == 0)
                index = i;
        SettingValue::setNumber(record, row, index);
        return true;
    }
    case SettingKind::Number:
        break;
    }
    const QString value = LookupKey(key);
    switch (row.fileNumber) {
    case FileNumber::Whole: {
        const SettingBounds range = SettingValue::typeRange(row);
        const double rounded = std::nearbyint(leadingNumber(value)); // ties to even
        if (!(rounded >= double(range.min) && rounded <= double(range.max)))
            return false;
        SettingValue::setNumber(record, row, qint64(rounded));
        return true;
    }
    case FileNumber::WholeClamped: {
        const auto whole = wholeNumber<qint32>(value);
        if (!whole)
            return false;
        SettingValue::setNumber(record, row, std::clamp<qint64>(*whole, row.bounds.min, row.bounds.max));
        return true;
    }
    case FileNumber::WholeInBounds: {
        // A file without it keeps the value.
        const auto whole = wholeNumber<qint32>(value);
        if (!value.isEmpty() && whole && *whole >= row.bounds.min && *whole <= row.bounds.max)
            SettingValue::setNumber(record, row, *whole);
        return true;
    }
    case FileNumber::Rounded:
        if (m_holder.findWord(key) < 0)
            SettingValue::setNumber(record, row, SettingValue::numberOf(Record(), row));
        else
            SettingValue::setNumber(record, row, SettingValue::roundedInto(value, row.bounds));
        return true;
    }
    return true;
}

template<typename Record>
bool ConfigFile::readRows(Record &record, const SettingGroup<Record> &group, int slot) const
{
    bool numbersRead = true;
    for (const SettingRow<Record> &row : group) {
        // A newest key missing from the file reads as its default, which
        // need not be what a missing key of the original format reads as.
        if (group.write == GroupWrite::EachOnceNeeded && row.kind != SettingKind::Number
            && m_holder.findWord(rowKey(row.key, slot)) < 0) {
            SettingValue::assign(record, Record(), row);
            continue;
        }
        numbersRead = readRow(record, row, slot) && numbersRead;
    }
    return numbersRead;
}

bool ConfigFile::readGlobals()
{
    // A number that cannot be read resets every global (the caller applies
    // the defaults), the log's size limit among them.
    bool numbersRead = true;
    for (int g = 0; g < SettingsTable::GlobalGroupCount; ++g) {
        const SettingGroup<TrackerSettings> &group = SettingsTable::globalGroup(g);
        if (group.resetWithGlobals)
            numbersRead = readRows(m_settings, group, 0) && numbersRead;
    }
    if (numbersRead)
        showTimeSync(m_settings.NTPactive);
    return numbersRead;
}

void ConfigFile::readLink(int slot)
{
    LinkProfile &link = m_links[slot];
    const bool numbersRead = readRows(link, SettingsTable::link(), slot);
    // The icon shows the file's Active, even when the link then falls back.
    m_window.setPicture(linkBox(slot), link.Active ? Picture::IconOFF : Picture::IconDISABLED);
    if (!numbersRead || textsEmpty(link, SettingsTable::link()))
        link.applyDefaults();
    readRows(link, SettingsTable::newestLinkKeys(), slot);
}

void ConfigFile::readMailbox(int slot)
{
    MailboxProfile &mailbox = m_mailboxes[slot];
    readRows(mailbox, SettingsTable::mailbox(), slot);
    m_window.setPicture(mailBox(slot), mailbox.POPActive ? Picture::MailON : Picture::MailOFF);
    m_window.setVisible(mailBoxCount(slot), mailbox.POPActive);
    if (textsEmpty(mailbox, SettingsTable::mailbox()))
        mailbox.applyDefaults();
    readRows(mailbox, SettingsTable::newestMailboxKeys(), slot);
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
    if (m_dnsNames) {
        for (int slot = 1; slot <= SlotCount; ++slot)
            readDnsName(slot);
    }
}

void ConfigFile::readDnsName(int slot)
{
    DnsNameProfile &name = (*m_dnsNames)[slot];
    // A file without these keys reads as no name at all.
    readRows(name, SettingsTable::dnsName(), slot);
    if (textsEmpty(name, SettingsTable::dnsName()))
        name = DnsNameProfile();
}

void ConfigFile::readLaterKeys()
{
    // A file written before these keys existed reads as their defaults.
    readRows(m_settings, SettingsTable::laterKeys(), 0);
}

template<typename Record>
QString ConfigFile::rowLine(const Record &record, const SettingRow<Record> &row, int slot) const
{
    QString value;
    switch (row.kind) {
    case SettingKind::Bool:
        value = boolText(row.heldByControl() ? m_window.isChecked(row.control) : SettingValue::boolOf(record, row));
        break;
    case SettingKind::Text:
        value = row.heldByControl() ? m_window.text(row.control) : SettingValue::textOf(record, row);
        break;
    case SettingKind::Password:
        value = writePassword(SettingValue::textOf(record, row));
        break;
    case SettingKind::Number:
        value = QString::number(SettingValue::numberOf(record, row));
        break;
    case SettingKind::Choice: {
        const qint64 index = SettingValue::numberOf(record, row);
        value = QLatin1String(row.names[index >= 0 && index < row.nameCount ? index : 0]);
        break;
    }
    }
    return line(rowKey(row.key, slot), value);
}

template<typename Record>
QString ConfigFile::groupLines(const Record &record, const SettingGroup<Record> &group, int slot) const
{
    switch (group.write) {
    case GroupWrite::Always:
        break;
    case GroupWrite::UnlessDefaultSlot:
        if (textsAtDefaultsOrEmpty(record, group))
            return {};
        break;
    case GroupWrite::EachOnceNeeded: {
        const Record defaults;
        QString text;
        for (const SettingRow<Record> &row : group)
            if (!SettingValue::sameValue(record, defaults, row) || m_holder.findWord(rowKey(row.key, slot)) >= 0)
                text += rowLine(record, row, slot);
        return text;
    }
    case GroupWrite::AllOrNone: {
        const Record defaults;
        const bool atDefaults = std::all_of(group.begin(), group.end(), [&](const SettingRow<Record> &row) {
            return SettingValue::sameValue(record, defaults, row);
        });
        const bool inFile = std::any_of(group.begin(), group.end(), [&](const SettingRow<Record> &row) {
            return m_holder.findWord(rowKey(row.key, slot)) >= 0;
        });
        if (atDefaults && !inFile)
            return {};
        break;
    }
    }
    QString text;
    for (const SettingRow<Record> &row : group)
        text += rowLine(record, row, slot);
    return text;
}

QString ConfigFile::buildText() const
{
    QString text = Header + LineEnd;
    text += groupLines(m_settings, SettingsTable::globals(), 0);
    // A password kept in the keyring leaves its field empty.
    for (int slot = 1; slot <= SlotCount; ++slot) {
        LinkProfile link = m_links[slot];
        if (m_settings.passwordStore(false, slot) == TrackerSettings::keyring())
            link.Password.clear();
        text += groupLines(link, SettingsTable::link(), slot);
    }
    for (int slot = 1; slot <= SlotCount; ++slot) {
        MailboxProfile box = m_mailboxes[slot];
        if (m_settings.passwordStore(true, slot) == TrackerSettings::keyring())
            box.POPPassword.clear();
        text += groupLines(box, SettingsTable::mailbox(), slot);
    }
    // Readers of the original format skip what they do not know.
    text += groupLines(m_settings, SettingsTable::laterKeys(), 0);
    text += groupLines(m_settings, SettingsTable::newestKeys(), 0);
    for (int slot = 1; slot <= SlotCount; ++slot)
        text += groupLines(m_links[slot], SettingsTable::newestLinkKeys(), slot);
    for (int slot = 1; slot <= SlotCount; ++slot)
        text += groupLines(m_mailboxes[slot], SettingsTable::newestMailboxKeys(), slot);
    if (m_dnsNames) {
        for (int slot = 1; slot <= SlotCount; ++slot)
            text += groupLines((*m_dnsNames)[slot], SettingsTable::dnsName(), slot);
    }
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
