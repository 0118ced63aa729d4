/*
 * Turns a CItemList into editable text and parses such text into a new list. Two tables of member
 * pointers, one for the list's settings and one for a target's checks, drive both directions, so
 * an entry added there is both written and understood. Import takes the text line by line: a line
 * whose first word is a target kind becomes a target, and any other line that is not blank or a
 * comment must be a known setting. The quoting helpers on the writing side and LineReader on the
 * reading side have to agree, or a value would change on its way through. The parsing helpers
 * report trouble by throwing ParseError, which importList catches and pairs with the line number.
 */
#include "ListText.h"

#include "HttpTarget.h"
#include "ListArchive.h"

#include <QByteArrayList>

#include <limits>
#include <optional>

namespace {

// Selects how a value is spelled and parsed. Flag, Number and LogMode are all stored in a qint32
// field; only Text uses a QByteArray field.
enum class Kind {
    Flag,
    Number,
    LogMode,
    Text,
};

struct Setting
{
    const char *key;
    Kind kind;
    // Exactly one of number and text is set, and kind decides which is dereferenced: text for
    // Kind::Text, number for the others. An entry whose kind and pointer disagree would go through
    // a null member pointer.
    qint32 CItemList::*number;
    QByteArray CItemList::*text;
    // Settings added later are exported only when set, so that the text of
    // a list without them stays as it was.
    bool onlyWhenSet = false;
};

// In the order export writes them: the list file's own order, then the
// added settings.
const Setting settings[] = {
    {"popup_alert", Kind::Flag, &CItemList::m_bPopupAlert, nullptr},
    {"sound_file", Kind::Text, nullptr, &CItemList::m_strSoundFile},
    {"execute_command", Kind::Text, nullptr, &CItemList::m_strExecuteCommand},
    {"period", Kind::Number, &CItemList::m_nPeriod, nullptr},
    {"start_automatically", Kind::Flag, &CItemList::m_bStartAutomatically, nullptr},
    {"log_mode", Kind::LogMode, &CItemList::m_nLogMode, nullptr},
    {"log_file", Kind::Text, nullptr, &CItemList::m_strLogFile},
    {"alert_after", Kind::Number, &CItemList::m_nAlertAfter, nullptr},
    {"notify_recovery", Kind::Flag, &CItemList::m_bNotifyRecovery, nullptr},
    {"log_rtt", Kind::Flag, &CItemList::m_bLogRtt, nullptr},
    {"probes_in_flight", Kind::Number, &CItemList::m_nProbesInFlight, nullptr},
    {"clear_after", Kind::Number, &CItemList::m_nClearAfter, nullptr, true},
};

// A target's checks as words "key=value" after its address and port, in
// this order, each only when it is not the default.
struct CheckWord
{
    // May hold only a to z and underscore, since LineReader::key stops at any other character and
    // the word would then not be taken for a key.
    const char *key;
    Kind kind;
    qint32 TargetChecks::*number;
    QByteArray TargetChecks::*text;
};
const CheckWord checkWords[] = {
    {"statuses", Kind::Text, nullptr, &TargetChecks::statuses},
    {"keyword", Kind::Text, nullptr, &TargetChecks::keyword},
    {"keyword_absent", Kind::Flag, &TargetChecks::keywordAbsent, nullptr},
    {"time_limit", Kind::Number, &TargetChecks::timeLimitMs, nullptr},
    {"verify", Kind::Flag, &TargetChecks::verifyCertificate, nullptr},
    {"cert_days", Kind::Number, &TargetChecks::certificateDays, nullptr},
    {"ca_file", Kind::Text, nullptr, &TargetChecks::caFile},
    {"count", Kind::Number, &TargetChecks::echoCount, nullptr},
    {"spacing", Kind::Number, &TargetChecks::echoSpacingMs, nullptr},
    {"max_loss", Kind::Number, &TargetChecks::maxLossPercent, nullptr},
    {"max_median", Kind::Number, &TargetChecks::maxMedianMs, nullptr},
};
constexpr int settingCount = int(sizeof settings / sizeof settings[0]);

// The index is the stored value, so the order is fixed: "on-failure" stands for 1. A new mode also
// needs the literal 3 changed in logModeFrom and exportList.
const char *const logModes[] = {"never", "on-failure", "always"};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isControl(char c)
{
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would otherwise
    // be negative and count as control characters.
    return quint8(c) < 0x20 || quint8(c) == 0x7F;
}

// Encloses text in quotes so that it stays on one line. Control characters become two-digit
// hexadecimal escapes, a line feed for instance \x0a, which LineReader::quotedText turns back into
// the same byte.
QByteArray quoted(const QByteArray &text)
{
    static constexpr char digits[] = "0123456789abcdef";
    QByteArray out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (isControl(c)) {
            out += "\\x";
            out += digits[quint8(c) >> 4];
            out += digits[quint8(c) & 0xF];
        } else {
            out += c;
        }
    }
    return out + '"';
}

// A setting's text: as it is, unless reading it back would change it.
QByteArray textValue(const QByteArray &text)
{
    // A plain value is read to the end of its line with outer blanks dropped, so blanks at either
    // end need quotes while inner spaces do not. A quote matters only as the first character: say
    // "hi" stays plain.
    bool plain = !text.startsWith('"') && (text.isEmpty() || (!isBlank(text.front()) && !isBlank(text.back())));
    for (const char c : text)
        plain = plain && !isControl(c);
    return plain ? text : quoted(text);
}

// An address: a word, unless reading it back would change it.
QByteArray addressWord(const QByteArray &address)
{
    // Stricter than textValue, because an unquoted word ends at the first blank. An empty address
    // must be written as "" or the reader would take the next word, or find none at all. A tab
    // counts as a control character and so forces quotes too.
    bool plain = !address.isEmpty() && !address.startsWith('"');
    for (const char c : address)
        plain = plain && !isControl(c) && c != ' ';
    return plain ? address : quoted(address);
}

QByteArray flagValue(qint32 value)
{
    if (value == 0)
        return "no";
    if (value == 1)
        return "yes";
    // A stored value other than 0 and 1 is kept as its number; flagFrom accepts numbers, so a 2
    // comes back as 2 and not as 1.
    return QByteArray::number(value);
}

// Parses a whole word as a decimal qint32, or gives nothing. A sign is allowed only in front of at
// least one more character, so "-5" passes while "-" and "5x" do not.
std::optional<qint32> number(const QByteArray &word)
{
    if (word.isEmpty())
        return std::nullopt;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const char c = word[i];
        if (!(c >= '0' && c <= '9') && !(i == 0 && (c == '-' || c == '+') && word.size() > 1))
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong value = word.toLongLong(&ok);
    // The conversion is done in 64 bits so that a value just outside the range is seen and
    // refused, not wrapped: 2147483648 gives nothing.
    if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

// Carries only the text of the failure. The helpers do not know which line they are on; importList
// adds that when it catches the error.
struct ParseError
{
    QString message;
};

// Reads what a line holds from at on.
class LineReader
{
public:
    // Only a reference to the line is kept, so the line must outlive the reader and stay unchanged
    // while it is in use.
    explicit LineReader(const QByteArray &line)
        : m_line(line)
    {
    }

    void skipBlanks()
    {
        while (m_at < m_line.size() && isBlank(m_line[m_at]))
            ++m_at;
    }
    // Moves past blanks as a side effect, so after a false result the position is on the first
    // character of the next word.
    bool atEnd()
    {
        skipBlanks();
        return m_at >= m_line.size();
    }
    // The next blank-separated word.
    QByteArray word()
    {
        skipBlanks();
        const qsizetype start = m_at;
        while (m_at < m_line.size() && !isBlank(m_line[m_at]))
            ++m_at;
        // At the end of the line this is an empty word, which numberFrom and flagFrom refuse. That
        // is how a setting with no value, such as "period =", fails.
        return m_line.mid(start, m_at - start);
    }
    // The key of a "key=value" word, consumed with its "=", when the next
    // word is one.
    std::optional<QByteArray> key()
    {
        skipBlanks();
        qsizetype end = m_at;
        while (end < m_line.size() && ((m_line[end] >= 'a' && m_line[end] <= 'z') || m_line[end] == '_'))
            ++end;
        // Nothing but leading blanks is consumed on this path, so the caller can read the same
        // characters again as an ordinary word. From "count=5" the key is "count" and the position
        // is left on the 5.
        if (end == m_at || end >= m_line.size() || m_line[end] != '=')
            return std::nullopt;
        const QByteArray found = m_line.mid(m_at, end - m_at);
        m_at = end + 1;
        return found;
    }
    // A quoted text, or a word when toEnd is false, or the rest of the line
    // with blanks dropped at both ends when it is true.
    QByteArray text(bool toEnd)
    {
        skipBlanks();
        // Only a quote at the very start opens quoted text; one further in is an ordinary
        // character. The addresses and checks of targets pass false for toEnd because more words
        // may follow them, while settings pass true.
        if (m_at < m_line.size() && m_line[m_at] == '"')
            return quotedText();
        if (!toEnd)
            return word();
        QByteArray rest = m_line.mid(m_at);
        m_at = m_line.size();
        while (!rest.isEmpty() && isBlank(rest.back()))
            rest.chop(1);
        return rest;
    }

private:
    QByteArray quotedText()
    {
        QByteArray out;
        ++m_at;
        while (m_at < m_line.size()) {
            const char c = m_line[m_at++];
            if (c == '"') {
                // Without this rule "a"b would silently split into two values. The end of the line
                // is accepted as well as a blank.
                if (m_at < m_line.size() && !isBlank(m_line[m_at]))
                    throw ParseError{QStringLiteral("a blank must follow the closing quote")};
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character leaves the loop and ends in the error about the
            // missing closing quote.
            if (m_at >= m_line.size())
                break;
            const char e = m_line[m_at++];
            switch (e) {
            case '"':
            case '\\':
                out += e;
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'x': {
                const QByteArray digits = m_line.mid(m_at, 2);
                // Both digits are checked first because toInt alone would also take a sign, as in
                // "+5". The result is one raw byte, so a UTF-8 character needs one escape for each
                // of its bytes.
                if (digits.size() != 2 || !isHexDigit(digits[0]) || !isHexDigit(digits[1]))
                    throw ParseError{QStringLiteral("\\x needs two hexadecimal digits")};
                out += char(digits.toInt(nullptr, 16));
                m_at += 2;
                break;
            }
            default:
                throw ParseError{QStringLiteral("unknown escape \\%1").arg(QLatin1Char(e))};
            }
        }
        throw ParseError{QStringLiteral("the quoted text has no closing quote")};
    }

    static bool isHexDigit(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    const QByteArray &m_line;
    qsizetype m_at = 0;
};

qint32 flagFrom(const QByteArray &word)
{
    const QByteArray lower = word.toLower();
    if (lower == "yes" || lower == "true" || lower == "on")
        return 1;
    if (lower == "no" || lower == "false" || lower == "off")
        return 0;
    // Tried last, so that the numbers flagValue writes for unusual values are accepted. 1 and 0
    // work here as yes and no.
    if (const auto value = number(word))
        return *value;
    throw ParseError{QStringLiteral("\"%1\" is not yes or no").arg(QString::fromUtf8(word))};
}

qint32 numberFrom(const QByteArray &word)
{
    if (const auto value = number(word))
        return *value;
    throw ParseError{QStringLiteral("\"%1\" is not a 32-bit number").arg(QString::fromUtf8(word))};
}

qint32 logModeFrom(const QByteArray &word)
{
    const QByteArray lower = word.toLower();
    for (qint32 mode = 0; mode < 3; ++mode) {
        if (lower == logModes[mode])
            return mode;
    }
    // Accepts the plain number that exportList writes for a mode without a name, and does not
    // limit it to 0 to 2.
    if (const auto value = number(word))
        return *value;
    throw ParseError{QStringLiteral("\"%1\" is not never, on-failure or always").arg(QString::fromUtf8(word))};
}

// "key = value", or nothing when the line is not a setting.
std::optional<int> settingOf(const QByteArray &line, qsizetype *valueAt)
{
    // The first "=" separates key and value, so the value may contain more of them. For "period =
    // 60" the key is "period" and valueAt is 8, just behind the sign. valueAt is set only when a
    // key matches.
    const qsizetype equals = line.indexOf('=');
    if (equals < 0)
        return std::nullopt;
    const QByteArray key = line.left(equals).trimmed();
    for (int i = 0; i < settingCount; ++i) {
        if (key == settings[i].key) {
            *valueAt = equals + 1;
            return i;
        }
    }
    return std::nullopt;
}

// The kind word of an HTTP(S) target, which has no number of its own in
// the list object.
bool isHttpWord(const QByteArray &word)
{
    return word.toLower() == "http";
}

std::optional<qint32> kindFrom(const QByteArray &word)
{
    const QByteArray lower = word.toLower();
    if (lower == "icmp")
        return qint32(CItem::kindIcmp);
    if (lower == "tcp")
        return qint32(CItem::kindConnect);
    // A kind without a name is exported as its number and read back here. When this gives nothing,
    // importList tries the line as a setting.
    return number(word);
}

// Reads what follows the kind word: an address or URL, then the port and the checks, and last_ok
// at the very end. In "tcp db.local 5432 time_limit=800 last_ok=1" the address comes first, 5432
// is no key and becomes the port, and the two keyed words fill the time limit and the last result.
CItem targetFrom(LineReader &reader, qint32 kind, bool http)
{
    CItem item;
    item.m_nKind = kind;
    if (reader.atEnd())
        throw ParseError{QStringLiteral("the target has no address")};
    const QByteArray address = reader.text(false);
    TargetChecks checks;
    // An HTTP(S) target's connect, when it is not the URL's own.
    std::optional<QByteArray> connectAddress;
    std::optional<qint32> connectPort;
    std::optional<qint32> connectKind;
    if (http) {
        if (!HttpTarget::apply(item, address))
            throw ParseError{QStringLiteral("\"%1\" is no http:// or https:// URL").arg(QString::fromUtf8(address))};
        // Starts from the checks that apply left in the item, since setChecks below puts the whole
        // set back and would otherwise replace them with defaults.
        checks = item.checks();
    } else {
        item.m_strAddress = address;
    }
    bool hasPort = false;
    bool lastOk = false;
    while (!reader.atEnd()) {
        if (lastOk)
            throw ParseError{QStringLiteral("nothing may follow last_ok")};
        if (const auto key = reader.key()) {
            const CheckWord *check = nullptr;
            for (const CheckWord &word : checkWords) {
                if (*key == word.key)
                    check = &word;
            }
            if (*key == "last_ok") {
                item.m_bLastOk = numberFrom(reader.word());
                lastOk = true;
            } else if (http && *key == "address") {
                connectAddress = reader.text(false);
            } else if (http && *key == "port") {
                connectPort = numberFrom(reader.word());
            } else if (http && *key == "kind") {
                connectKind = numberFrom(reader.word());
            } else if (check && check->kind == Kind::Text) {
                checks.*check->text = reader.text(false);
            } else if (check) {
                const QByteArray word = reader.word();
                // The value is the next word, and a check given twice keeps the later value.
                checks.*check->number = check->kind == Kind::Flag ? flagFrom(word) : numberFrom(word);
            } else {
                throw ParseError{QStringLiteral("unknown target setting %1").arg(QString::fromUtf8(*key))};
            }
            continue;
        }
        const QByteArray word = reader.word();
        // A bare word is taken once, as the port, and only for targets that are not HTTP. It may
        // also come after some checks. Without one the port keeps its default from CItem.
        if (!hasPort && !http) {
            item.m_nPort = numberFrom(word);
            hasPort = true;
        } else {
            throw ParseError{QStringLiteral("\"%1\" after the port").arg(QString::fromUtf8(word))};
        }
    }
    item.setChecks(checks);
    // Done after apply and setChecks, so that a connect given explicitly in the line is what the
    // item ends up with.
    if (connectAddress)
        item.m_strAddress = *connectAddress;
    if (connectPort)
        item.m_nPort = *connectPort;
    if (connectKind)
        item.m_nKind = *connectKind;
    return item;
}

} // namespace

QByteArray ListText::exportList(const CItemList &list)
{
    QByteArray out = "# Hollerix list: settings as key = value, then one target a line\n"
                     "# (icmp ADDRESS [PORT], tcp ADDRESS PORT); hollerix --import reads it.\n";
    const CItemList defaults;
    for (const Setting &setting : settings) {
        // Leaving the line out loses nothing: importList starts from a default CItemList, so an
        // absent setting reads back as its default.
        if (setting.onlyWhenSet && setting.number && list.*setting.number == defaults.*setting.number)
            continue;
        out += setting.key;
        out += " =";
        // An empty text gets no blank after the "=", which keeps the line free of a trailing
        // space.
        if (setting.kind != Kind::Text || !(list.*setting.text).isEmpty())
            out += ' ';
        switch (setting.kind) {
        case Kind::Flag:
            out += flagValue(list.*setting.number);
            break;
        case Kind::Number:
            out += QByteArray::number(list.*setting.number);
            break;
        case Kind::LogMode: {
            const qint32 mode = list.*setting.number;
            // The range test guards the array index; a mode of 7 is written as "7", which
            // logModeFrom reads back.
            out += mode >= 0 && mode < 3 ? QByteArray(logModes[mode]) : QByteArray::number(mode);
            break;
        }
        case Kind::Text:
            out += textValue(list.*setting.text);
            break;
        }
        out += '\n';
    }
    if (!list.isEmpty())
        out += '\n';
    const TargetChecks defaultChecks;
    for (const auto &item : list) {
        const TargetChecks &checks = item->checks();
        if (item->isHttp()) {
            out += "http " + addressWord(checks.url);
            // The connect the list object holds, where it is not the URL's.
            CItem derived;
            // Works out afresh what the URL alone gives, using the same call as the import. Only
            // fields that differ are written, so an item whose port was changed gets a port= word
            // and an untouched one gets none.
            HttpTarget::apply(derived, checks.url);
            if (item->m_strAddress != derived.m_strAddress)
                out += " address=" + addressWord(item->m_strAddress);
            if (item->m_nPort != derived.m_nPort)
                out += " port=" + QByteArray::number(item->m_nPort);
            if (item->m_nKind != derived.m_nKind)
                out += " kind=" + QByteArray::number(item->m_nKind);
        } else {
            if (item->m_nKind == CItem::kindIcmp)
                out += "icmp ";
            else if (item->m_nKind == CItem::kindConnect)
                out += "tcp ";
            else
                out += QByteArray::number(item->m_nKind) + ' ';
            out += addressWord(item->m_strAddress);
            // An ICMP target shows its port only when it is not the default; the other kinds get
            // it every time.
            if (!item->isIcmp() || item->m_nPort != CItem().m_nPort)
                out += ' ' + QByteArray::number(item->m_nPort);
        }
        for (const CheckWord &word : checkWords) {
            if (word.kind == Kind::Text) {
                if (checks.*word.text != defaultChecks.*word.text)
                    out += QByteArray(" ") + word.key + '=' + addressWord(checks.*word.text);
            } else if (checks.*word.number != defaultChecks.*word.number) {
                // Flags are spelled yes or no here as in the settings; the keys come from the same
                // table that targetFrom searches.
                out += QByteArray(" ") + word.key + '='
                    + (word.kind == Kind::Flag ? flagValue(checks.*word.number) : QByteArray::number(checks.*word.number));
            }
        }
        // Has to stay the last word of the line, because targetFrom refuses anything after it.
        if (item->m_bLastOk != 0)
            out += " last_ok=" + QByteArray::number(item->m_bLastOk);
        out += '\n';
    }
    return out;
}

// Builds a separate list and hands it over only when every line has parsed. The first error stops
// the import, and the result then carries the line number and message, without the targets and
// settings read so far.
ListText::ImportResult ListText::importList(const QByteArray &text)
{
    ImportResult result;
    auto list = std::make_unique<CItemList>();
    bool seen[settingCount] = {};
    qint64 textBytes = 0;
    int lineNumber = 0;
    qsizetype at = 0;
    try {
        while (at < text.size()) {
            qsizetype end = text.indexOf('\n', at);
            // A last line without a line feed runs to the end of the text; at then lies past the
            // end and the loop stops.
            if (end < 0)
                end = text.size();
            QByteArray line = text.mid(at, end - at);
            at = end + 1;
            // Counted before blank lines and comments are skipped, so the number reported matches
            // the line in an editor.
            ++lineNumber;
            if (line.endsWith('\r'))
                line.chop(1);
            LineReader reader(line);
            if (reader.atEnd())
                continue;
            qsizetype first = 0;
            // Needs no bounds check: atEnd has just shown that the line holds a character that is
            // not blank.
            while (isBlank(line[first]))
                ++first;
            if (line[first] == '#')
                continue;

            // Looks at the first word with a reader of its own, so that the main one still stands
            // before it and skips it only once the line is known to be a target.
            const QByteArray head = LineReader(line).word();
            const bool http = isHttpWord(head);
            if (const auto kind = http ? std::optional<qint32>(CItem::kindConnect) : kindFrom(head)) {
                reader.word();
                // Checked before the append, so the list never grows beyond the limit.
                if (quint32(list->count()) >= ListArchive::maxTargets)
                    throw ParseError{QStringLiteral("more than %1 targets").arg(ListArchive::maxTargets)};
                list->append(targetFrom(reader, *kind, http));
                const CItem &added = list->at(list->count() - 1);
                textBytes += added.m_strAddress.size() + added.checks().url.size() + added.checks().keyword.size()
                    + added.checks().caFile.size();
            } else {
                qsizetype valueAt = 0;
                const auto index = settingOf(line, &valueAt);
                if (!index)
                    throw ParseError{QStringLiteral("neither a setting nor a target")};
                const Setting &setting = settings[*index];
                // Unlike a repeated check on a target, a repeated setting is an error, even with
                // the same value.
                if (seen[*index])
                    throw ParseError{QStringLiteral("%1 is set twice").arg(QLatin1String(setting.key))};
                seen[*index] = true;
                // Needs a variable of its own, because the reader refers to it and does not copy
                // it.
                const QByteArray valueText = line.mid(valueAt);
                LineReader value(valueText);
                if (setting.kind == Kind::Text) {
                    // The get() is needed because unique_ptr has no ->* operator for member
                    // pointers.
                    list.get()->*setting.text = value.text(true);
                    textBytes += (list.get()->*setting.text).size();
                } else {
                    const QByteArray word = value.word();
                    if (!value.atEnd())
                        throw ParseError{QStringLiteral("%1 takes one word").arg(QLatin1String(setting.key))};
                    list.get()->*setting.number = setting.kind == Kind::Flag ? flagFrom(word)
                        : setting.kind == Kind::Number                      ? numberFrom(word)
                                                                            : logModeFrom(word);
                }
                // Unquoted text takes the whole rest of the line, so only a quoted value can leave
                // something behind, as in "a.log" b.
                if (setting.kind == Kind::Text && !value.atEnd())
                    throw ParseError{
                        QStringLiteral("%1: text after the closing quote").arg(QLatin1String(setting.key))};
            }
            // The sum runs over the whole import, settings and targets together, and is tested
            // after each line that adds to the list.
            if (textBytes > ListArchive::maxTextBytes)
                throw ParseError{QStringLiteral("more than %1 bytes of text").arg(ListArchive::maxTextBytes)};
        }
    } catch (const ParseError &error) {
        result.line = lineNumber;
        result.error = error.message;
        return result;
    }
    result.list = std::move(list);
    return result;
}
