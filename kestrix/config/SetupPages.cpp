#include "SetupPages.h"

#include "FileChooser.h"
#include "SampleTemplate.h"
#include "SettingsTable.h"

#include "core/LeadingNumber.h"
#include "core/PasswordKeeper.h"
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
    m_tab = std::clamp(tab, int(OptionsTab), int(DnsTab));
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

namespace {

// A row's value into its setup field.
template<typename Record>
void loadRow(const Record &record, const SettingRow<Record> &row, Record &shown, SetupPageFields &fields)
{
    switch (row.kind) {
    case SettingKind::Bool:
        SettingValue::setBool(shown, row, SettingValue::boolOf(record, row));
        return;
    case SettingKind::Text:
    case SettingKind::Password:
        SettingValue::textOf(shown, row) = SettingValue::textOf(record, row);
        return;
    case SettingKind::Choice:
        fields.*std::get<int SetupPageFields::*>(row.page) = int(SettingValue::numberOf(record, row));
        return;
    case SettingKind::Number:
        break;
    }
    const qint64 value = SettingValue::numberOf(record, row);
    if (row.boxNumber == BoxNumber::ListIndex) {
        // A value the list does not offer selects nothing.
        const bool offered = value >= row.bounds.min && value <= row.bounds.max;
        fields.*std::get<int SetupPageFields::*>(row.page) = offered ? int(value) : -1;
    } else {
        fields.*std::get<QString SetupPageFields::*>(row.page) = QString::number(value);
    }
}

// A setup field back into the row's value.
template<typename Record>
void storeRow(Record &record, const SettingRow<Record> &row, const Record &shown, const SetupPageFields &fields)
{
    switch (row.kind) {
    case SettingKind::Bool:
        SettingValue::setBool(record, row, SettingValue::boolOf(shown, row));
        return;
    case SettingKind::Text:
    case SettingKind::Password:
        SettingValue::textOf(record, row) = SettingValue::textOf(shown, row);
        return;
    case SettingKind::Choice: {
        const int index = fields.*std::get<int SetupPageFields::*>(row.page);
        if (index >= row.bounds.min && index <= row.bounds.max)
            SettingValue::setNumber(record, row, index);
        return;
    }
    case SettingKind::Number:
        break;
    }
    switch (row.boxNumber) {
    case BoxNumber::ListIndex: {
        const int index = fields.*std::get<int SetupPageFields::*>(row.page);
        if (index >= 0)
            SettingValue::setNumber(record, row, index);
        return;
    }
    case BoxNumber::Rounded:
        // Also where the box's own check on losing the focus was skipped
        // (Enter on the default button): the value never leaves its bounds.
        SettingValue::setNumber(record, row,
                                SettingValue::roundedInto(fields.*std::get<QString SetupPageFields::*>(row.page),
                                                          row.bounds));
        return;
    case BoxNumber::Whole: {
        // A number the member cannot hold leaves the old one.
        const SettingBounds range = SettingValue::typeRange(row);
        const double rounded = std::nearbyint(leadingNumber(fields.*std::get<QString SetupPageFields::*>(row.page)));
        if (rounded >= double(range.min) && rounded <= double(range.max))
            SettingValue::setNumber(record, row, qint64(rounded));
        return;
    }
    }
}

template<typename Record>
void loadGroup(const Record &record, const SettingGroup<Record> &group, Record &shown, SetupPageFields &fields)
{
    for (const SettingRow<Record> &row : group)
        if (row.field)
            loadRow(record, row, shown, fields);
}

template<typename Record>
void storeGroup(Record &record, const SettingGroup<Record> &group, const Record &shown,
                const SetupPageFields &fields)
{
    for (const SettingRow<Record> &row : group)
        if (row.field)
            storeRow(record, row, shown, fields);
}

template<typename Record>
void bindGroup(const SettingGroup<Record> &group, Record &shown, SetupPageFields &fields,
               std::vector<SetupField> &bound)
{
    for (const SettingRow<Record> &row : group) {
        if (!row.field)
            continue;
        SetupField field;
        field.name = QLatin1String(row.field);
        if (row.kind == SettingKind::Bool)
            field.check = &(shown.*std::get<bool Record::*>(row.member));
        else if (row.isText())
            field.text = &SettingValue::textOf(shown, row);
        else if (auto index = std::get_if<int SetupPageFields::*>(&row.page))
            field.index = &(fields.**index);
        else
            field.text = &(fields.*std::get<QString SetupPageFields::*>(row.page));
        bound.push_back(field);
    }
}

} // namespace

void SetupPages::load()
{
    SetupPageFields &f = fields;
    const int n = f.CurrentLink;
    for (int g = 0; g < SettingsTable::GlobalGroupCount; ++g)
        loadGroup(m_context.feature.settings, SettingsTable::globalGroup(g), f.settings, f);
    loadGroup(m_context.feature.links[n], SettingsTable::link(), f.link, f);
    loadGroup(m_context.feature.links[n], SettingsTable::newestLinkKeys(), f.link, f);
    f.POPCurrentBox = n;
    loadGroup(m_context.feature.mailboxes[n], SettingsTable::mailbox(), f.mailbox, f);
    loadGroup(m_context.feature.mailboxes[n], SettingsTable::newestMailboxKeys(), f.mailbox, f);
    loadGroup(m_context.feature.dnsNames[n], SettingsTable::dnsName(), f.dnsName, f);
}

void SetupPages::store()
{
    TrackerSettings &s = m_context.feature.settings;
    MainWindowModel &window = m_context.feature.model;
    const SetupPageFields &f = fields;
    const int n = f.CurrentLink;
    LinkProfile &link = m_context.feature.links[n];

    if (!f.link.Active)
        window.setPicture(linkBox(n), Picture::IconDISABLED);
    else if (!link.Active)
        window.setPicture(linkBox(n), Picture::IconOFF);

    for (int g = 0; g < SettingsTable::GlobalGroupCount; ++g)
        storeGroup(s, SettingsTable::globalGroup(g), f.settings, f);
    window.setVisible(Control::ButtonSynchronizeTime, s.NTPactive);
    window.setVisible(Control::LastCorrection, s.NTPactive);
    window.setEnabled(Control::mnuSyncTime, s.NTPactive);

    const QString linkPassword = link.Password;
    storeGroup(link, SettingsTable::link(), f.link, f);
    storeGroup(link, SettingsTable::newestLinkKeys(), f.link, f);
    if (link.Password != linkPassword)
        keepPassword(false, n, link.Password);
    // A link set up on the default template finds the sample there.
    if (link.Active)
        SampleTemplate::provideDefault(link.Template);

    const int m = f.POPCurrentBox;
    MailboxProfile &box = m_context.feature.mailboxes[m];
    window.setVisible(mailBoxCount(m), f.mailbox.POPActive);
    window.setPicture(mailBox(m), f.mailbox.POPActive ? Picture::MailON : Picture::MailOFF);
    const QString boxPassword = box.POPPassword;
    storeGroup(box, SettingsTable::mailbox(), f.mailbox, f);
    storeGroup(box, SettingsTable::newestMailboxKeys(), f.mailbox, f);
    if (box.POPPassword != boxPassword)
        keepPassword(true, m, box.POPPassword);
    box.MessageCount = 0; // the count field keeps its text

    storeGroup(m_context.feature.dnsNames[n], SettingsTable::dnsName(), f.dnsName, f);
}

void SetupPages::keepPassword(bool mailbox, int slot, const QString &password)
{
    // The marker is the settings' and the shown copy's: a later store of
    // the pages writes the shown one back.
    QString &kept = m_context.feature.settings.passwordStore(mailbox, slot);
    QString &shown = fields.settings.passwordStore(mailbox, slot);
    PasswordKeeper *keeper = m_context.passwords;
    if (!keeper || !keeper->available()) {
        // Kestrix.INI, as without a keyring at all.
        kept.clear();
        shown.clear();
        if (m_context.noKeyring)
            m_context.noKeyring();
        return;
    }
    kept = shown = TrackerSettings::keyring();
    const QString name = (mailbox ? QStringLiteral("mailbox%1") : QStringLiteral("link%1")).arg(slot);
    const FeatureContext feature = m_context.feature;
    const auto log = m_context.log;
    keeper->store(name, password, [feature, log, mailbox, slot, name](const QString &error) {
        if (error.isEmpty())
            return;
        // Not kept there: Kestrix.INI keeps it, as it did before.
        feature.handle([&] {
            feature.settings.passwordStore(mailbox, slot).clear();
            if (log)
                log(QStringLiteral("keyring: %1 not stored: %2; it stays in Kestrix.INI").arg(name, error));
        });
    });
}

std::vector<SetupField> SetupPages::boundFields(SetupPageFields &fields)
{
    std::vector<SetupField> bound;
    for (int g = 0; g < SettingsTable::GlobalGroupCount; ++g)
        bindGroup(SettingsTable::globalGroup(g), fields.settings, fields, bound);
    bindGroup(SettingsTable::link(), fields.link, fields, bound);
    bindGroup(SettingsTable::newestLinkKeys(), fields.link, fields, bound);
    bindGroup(SettingsTable::mailbox(), fields.mailbox, fields, bound);
    bindGroup(SettingsTable::newestMailboxKeys(), fields.mailbox, fields, bound);
    bindGroup(SettingsTable::dnsName(), fields.dnsName, fields, bound);
    return bound;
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
    const QString sound = fields.mailbox.POPNotifySound;
    m_context.feature.handle([this, sound] { m_context.sound.play(sound); });
}

void SetupPages::browseTemplate()
{
    const FileOpenRequest request{QStringLiteral("Kestrix Select Template"), AllFilesThenHtm, 2, fields.link.Template,
                                  true};
    if (const auto chosen = m_files.openFile(request))
        fields.link.Template = *chosen;
}

void SetupPages::browseLocalFile()
{
    // The page is written there, so the file need not exist yet.
    const FileOpenRequest request{QStringLiteral("Kestrix Select Local File"), AllFilesThenHtm, 2, fields.link.LocalFile,
                                  false};
    if (const auto chosen = m_files.openFile(request))
        fields.link.LocalFile = *chosen;
}

void SetupPages::browseNotifySound()
{
    const FileOpenRequest request{QStringLiteral("Kestrix Select Notify Sound File"), AllFilesThenWav, 2,
                                  fields.mailbox.POPNotifySound, true};
    if (const auto chosen = m_files.openFile(request))
        fields.mailbox.POPNotifySound = *chosen;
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
