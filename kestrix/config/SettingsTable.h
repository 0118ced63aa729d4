#pragma once

#include "SetupPageFields.h"

#include "core/MainWindowModel.h"
#include "core/DnsNameProfile.h"
#include "core/Records.h"

#include <QString>

#include <cstddef>
#include <limits>
#include <variant>

// Every setting of Kestrix.INI once, as a row: its key, the member or the
// main-window control that holds it, its kind, its bounds, how the file's
// and the setup page's texts become its value, and the setup field that
// shows it. The rows drive ConfigFile's reader and writer, the setup pages'
// load and store and the dialog's binding; what a row cannot say is a rule
// of its group (SettingGroup) or code beside the reader.

enum class SettingKind {
    Bool,     // "True" / "False"; a check box
    Number,   // decimal; a text box, or a list when shown as ListIndex
    Text,     // the bytes as written; a text box
    Password, // scrambled and hex-encoded in the file; a masked box
    Choice,   // one of the row's names; a list of them
};

// How a number in the file becomes the value.
enum class FileNumber {
    Whole,         // a whole number of the member's type; else the group's rule
    WholeClamped,  // a whole 32-bit number, brought into the bounds; else the group's rule
    WholeInBounds, // a whole 32-bit number within the bounds; else the value stays
    Rounded,       // rounded and brought into the bounds, no number 0; absent: the default
};

// How a number box of the setup pages becomes the value.
enum class BoxNumber {
    Rounded,   // rounded and brought into the bounds, no number 0
    Whole,     // a whole number of the member's type; else the value stays
    ListIndex, // a list: a value outside the bounds selects nothing, and nothing selected stores nothing
};

struct SettingBounds
{
    qint64 min = std::numeric_limits<qint64>::min();
    qint64 max = std::numeric_limits<qint64>::max();
};

template<typename Record>
using SettingMember = std::variant<std::monostate, bool Record::*, qint16 Record::*, qint32 Record::*,
                                   QString Record::*, PublicAddressMethod Record::*>;

// A number box's raw text or a list's index on the setup pages.
using PageMember = std::variant<std::monostate, int SetupPageFields::*, QString SetupPageFields::*>;

template<typename Record>
struct SettingRow
{
    const char *key = nullptr; // in a slot group the stem the slot number follows
    SettingKind kind = SettingKind::Bool;
    SettingMember<Record> member;
    // A setting held by a main-window control instead of a member.
    Control control = Control::Count;
    // The value the group's defaults give when the record's own default is
    // not it, as file text: a control's, NTPServer's. An empty file value
    // reads as it too when emptyReadsDefault.
    const char *defaultText = nullptr;
    bool emptyReadsDefault = false;
    SettingBounds bounds;
    FileNumber fileNumber = FileNumber::Whole;
    BoxNumber boxNumber = BoxNumber::Rounded;
    // Choice: the file's names, in the enum's order; the first is what an
    // unknown name reads as.
    const char *const *names = nullptr;
    int nameCount = 0;
    // The setup field that shows it, named as its control is; null: not on
    // the setup pages.
    const char *field = nullptr;
    PageMember page;

    bool heldByControl() const { return control != Control::Count; }
    bool isText() const { return kind == SettingKind::Text || kind == SettingKind::Password; }
};

// How a group's lines are written.
enum class GroupWrite {
    Always,
    // A slot whose texts are all at their defaults, or all empty, is not
    // written: it reads back as the defaults.
    UnlessDefaultSlot,
    // Keys that came after the original format: all of them once one is
    // off its default or the file had one already, else none, so that a
    // file in the original format stays as it was.
    AllOrNone,
    // Keys added since: each once it is off its default or the file has
    // it, so that adding one leaves every file written before as it was.
    EachOnceNeeded,
};

template<typename Record>
struct SettingGroup
{
    const SettingRow<Record> *rows;
    std::size_t count;
    GroupWrite write;
    // Read with the original globals and, when a number of them cannot be
    // read, reset with them to the defaults.
    bool resetWithGlobals;

    const SettingRow<Record> *begin() const { return rows; }
    const SettingRow<Record> *end() const { return rows + count; }
};

namespace SettingsTable {

// In the order the file has them: the globals, the links, the mailboxes,
// the later keys, the newest keys (the log's size limit first, then the
// links' and the mailboxes' newest keys).
const SettingGroup<TrackerSettings> &globals();
const SettingGroup<LinkProfile> &link();
const SettingGroup<MailboxProfile> &mailbox();
const SettingGroup<TrackerSettings> &laterKeys();
const SettingGroup<TrackerSettings> &newestKeys();
// The newest keys of each link (KeyFile1..5, CAFile1..5) and then of each
// mailbox (POPCAFile1..5), behind the globals' newest keys.
const SettingGroup<LinkProfile> &newestLinkKeys();
const SettingGroup<MailboxProfile> &newestMailboxKeys();

// After every other line: a DNS name per slot, written only when set.
const SettingGroup<DnsNameProfile> &dnsName();

// The groups of the global settings in file order.
constexpr int GlobalGroupCount = 3;
const SettingGroup<TrackerSettings> &globalGroup(int index);

} // namespace SettingsTable

// Reading and writing a row's member, whatever its type.
namespace SettingValue {

template<typename Record>
bool boolOf(const Record &record, const SettingRow<Record> &row)
{
    return record.*std::get<bool Record::*>(row.member);
}

template<typename Record>
void setBool(Record &record, const SettingRow<Record> &row, bool value)
{
    record.*std::get<bool Record::*>(row.member) = value;
}

template<typename Record>
const QString &textOf(const Record &record, const SettingRow<Record> &row)
{
    return record.*std::get<QString Record::*>(row.member);
}

template<typename Record>
QString &textOf(Record &record, const SettingRow<Record> &row)
{
    return record.*std::get<QString Record::*>(row.member);
}

// Numbers and choices as a number.
template<typename Record>
qint64 numberOf(const Record &record, const SettingRow<Record> &row)
{
    if (auto m = std::get_if<qint16 Record::*>(&row.member))
        return record.**m;
    if (auto m = std::get_if<qint32 Record::*>(&row.member))
        return record.**m;
    return qint64(record.*std::get<PublicAddressMethod Record::*>(row.member));
}

template<typename Record>
void setNumber(Record &record, const SettingRow<Record> &row, qint64 value)
{
    if (auto m = std::get_if<qint16 Record::*>(&row.member))
        record.**m = qint16(value);
    else if (auto m = std::get_if<qint32 Record::*>(&row.member))
        record.**m = qint32(value);
    else
        record.*std::get<PublicAddressMethod Record::*>(row.member) = PublicAddressMethod(value);
}

// The whole numbers the member's type holds.
template<typename Record>
SettingBounds typeRange(const SettingRow<Record> &row)
{
    if (std::holds_alternative<qint16 Record::*>(row.member))
        return {std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()};
    return {std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()};
}

template<typename Record>
bool sameValue(const Record &a, const Record &b, const SettingRow<Record> &row)
{
    return std::visit(
        [&](auto member) {
            if constexpr (std::is_same_v<decltype(member), std::monostate>)
                return true;
            else
                return a.*member == b.*member;
        },
        row.member);
}

// The text's number rounded to a whole one and brought into the bounds; a
// text without a number is 0.
qint64 roundedInto(const QString &text, const SettingBounds &bounds);

// The row's value of from, into record.
template<typename Record>
void assign(Record &record, const Record &from, const SettingRow<Record> &row)
{
    std::visit(
        [&](auto member) {
            if constexpr (!std::is_same_v<decltype(member), std::monostate>)
                record.*member = from.*member;
        },
        row.member);
}

} // namespace SettingValue
