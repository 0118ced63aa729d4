/*
 * Turns the lines of an IMAP server into Response values and reads single facts out of their text.
 * Assembler::feed takes lines until it reports Complete; take() then hands the joined text to
 * parseLine, adds the literals and resets the state. parseLine sorts by the first word and cuts
 * off tag and condition, so the readers after it, such as folderStatus and searchResult, work on
 * the bare text. Those readers keep no state and give an empty result when the text does not have
 * their form.
 */
#include "ImapReply.h"

#include <algorithm>
#include <limits>

namespace ImapReply {

namespace {

constexpr int MaxNumberDigits = 10; // a 32-bit number (RFC 3501 "number")

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits at from, bounded; next is set behind them.
std::optional<quint64> digits(const QByteArray &text, qsizetype from, int maxDigits, qsizetype *next)
{
    quint64 value = 0;
    qsizetype at = from;
    while (at < text.size() && isDigit(text[at])) {
        // number32 lets at most ten digits through, so the quint64 cannot overflow; an eleventh
        // digit fails the read even behind leading zeros.
        if (at - from >= maxDigits)
            return std::nullopt;
        value = value * 10 + quint64(text[at] - '0');
        ++at;
    }
    if (at == from)
        return std::nullopt;
    *next = at;
    return value;
}

std::optional<quint32> number32(const QByteArray &text, qsizetype from, qsizetype *next)
{
    // Both the digit count and the value are bounded: 4294967295 is returned, while 4294967296
    // also has ten digits but is refused by the check below.
    const auto value = digits(text, from, MaxNumberDigits, next);
    if (!value || *value > std::numeric_limits<quint32>::max())
        return std::nullopt;
    return quint32(*value);
}

// The first word of text and where the rest begins.
QByteArray firstWord(const QByteArray &text, qsizetype *rest)
{
    const qsizetype blank = text.indexOf(' ');
    const qsizetype end = blank < 0 ? text.size() : blank;
    *rest = blank < 0 ? text.size() : blank + 1;
    return text.left(end);
}

Condition conditionOf(const QByteArray &word)
{
    const QByteArray upper = word.toUpper();
    if (upper == "OK")
        return Condition::Ok;
    if (upper == "NO")
        return Condition::No;
    if (upper == "BAD")
        return Condition::Bad;
    if (upper == "BYE")
        return Condition::Bye;
    if (upper == "PREAUTH")
        return Condition::Preauth;
    return Condition::None;
}

bool isTagChar(char c)
{
    // ASTRING-CHAR less "+": no controls, blanks, list or quote bytes.
    const auto u = uchar(c);
    return u > 0x20 && u < 0x7f && c != '(' && c != ')' && c != '{' && c != '%' && c != '*' && c != '"'
        && c != '\\' && c != '+' && c != ']';
}

} // namespace

Response parseLine(const QByteArray &line)
{
    Response r;
    // A lone "+" counts too, with empty text. "+OK" is no continuation and, as isTagChar refuses
    // "+", no tag either, so it stays Malformed.
    if (line.startsWith('+') && (line.size() == 1 || line[1] == ' ')) {
        r.kind = Kind::Continuation;
        r.text = line.mid(2);
        return r;
    }
    qsizetype rest = 0;
    const QByteArray tag = firstWord(line, &rest);
    if (tag == "*") {
        r.kind = Kind::Untagged;
    } else if (!tag.isEmpty() && std::all_of(tag.cbegin(), tag.cend(), isTagChar)) {
        r.kind = Kind::Tagged;
        r.tag = tag;
    } else {
        return r;
    }
    const QByteArray body = line.mid(rest);
    qsizetype afterCondition = 0;
    // "a1 OK done" gives Ok and the text "done"; "* 5 EXISTS" gives None and keeps "5 EXISTS"
    // whole, the form existsCount expects.
    r.condition = conditionOf(firstWord(body, &afterCondition));
    r.text = r.condition == Condition::None ? body : body.mid(afterCondition);
    // A tagged response always carries a condition.
    if (r.kind == Kind::Tagged && r.condition == Condition::None)
        r.kind = Kind::Malformed;
    return r;
}

std::optional<qint64> announcedLiteral(const QByteArray &line)
{
    if (!line.endsWith('}'))
        return std::nullopt;
    const qsizetype open = line.lastIndexOf('{');
    if (open < 0)
        return std::nullopt;
    qsizetype end = line.size() - 1;
    // Steps back over the "+" of "{12+}". "{}" and "{+}" both end up without digits and announce
    // nothing.
    if (end > open + 1 && line[end - 1] == '+')
        --end;
    if (end == open + 1)
        return std::nullopt;
    quint64 value = 0;
    for (qsizetype at = open + 1; at < end; ++at) {
        if (!isDigit(line[at]))
            return std::nullopt;
        // Any size beyond the bound is refused alike; no need to read on.
        if (value > quint64(std::numeric_limits<qint64>::max() / 10))
            return std::numeric_limits<qint64>::max();
        // Cannot wrap: value is at most a tenth of the qint64 maximum, so the result passes that
        // maximum by 2 at most and is cut back at the end.
        value = value * 10 + quint64(line[at] - '0');
    }
    return value > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                               : qint64(value);
}

Assembler::Status Assembler::finishLine(const QByteArray &part)
{
    // Only the new part is searched. When it is empty, m_text still ends with the earlier "{5}"
    // and would announce the same literal again.
    const std::optional<qint64> literal = announcedLiteral(part);
    m_text += part;
    if (!literal) {
        m_complete = true;
        return Status::Complete;
    }
    // After either refusal m_text still holds the announcing line, so clear() is needed before
    // another response is fed.
    if (*literal > MaxLiteralBytes)
        return Status::LiteralTooLarge;
    if (m_literals.size() >= MaxLiterals)
        return Status::TooManyLiterals;
    m_inLiteral = true;
    m_literalLeft = *literal;
    m_literal.clear();
    // "{0}" has no bytes to wait for: the empty literal is stored now and the next line is read as
    // text.
    if (m_literalLeft == 0) {
        m_inLiteral = false;
        m_literals.append(QByteArray());
    }
    return Status::NeedMore;
}

Assembler::Status Assembler::feed(const QByteArray &line)
{
    // A completed response that was not fetched with take() is dropped here.
    if (m_complete)
        clear();
    if (!m_inLiteral)
        return finishLine(line);
    // The literal takes its bytes from this line and the line end behind it.
    const QByteArray withEnd = line + "\r\n";
    // Example for "{8}": the line "abc" counts 5 bytes with its CR LF and leaves 3; the line
    // "def)" then gives "def" to the literal and ")" to finishLine.
    if (withEnd.size() <= m_literalLeft) {
        m_literal += withEnd;
        m_literalLeft -= withEnd.size();
        if (m_literalLeft > 0)
            return Status::NeedMore;
        m_inLiteral = false;
        m_literals.append(m_literal);
        // The literal ended with the line: the response goes on in the next one.
        return Status::NeedMore;
    }
    m_literal += line.left(m_literalLeft);
    const QByteArray rest = line.mid(m_literalLeft);
    m_inLiteral = false;
    m_literalLeft = 0;
    m_literals.append(m_literal);
    // The remainder may itself end in an announcement, so it goes through the same check as a
    // fresh line.
    return finishLine(rest);
}

Response Assembler::take()
{
    // Only meaningful after feed returned Complete; before that the text is partial.
    Response r = parseLine(m_text);
    r.literals = m_literals;
    clear();
    return r;
}

void Assembler::clear()
{
    m_text.clear();
    m_literals.clear();
    m_literal.clear();
    m_literalLeft = 0;
    m_inLiteral = false;
    m_complete = false;
}

std::optional<FolderStatus> folderStatus(const QByteArray &text)
{
    if (!text.toUpper().startsWith("STATUS "))
        return std::nullopt;
    // The folder name may itself hold parentheses: the items are the last list.
    const qsizetype open = text.lastIndexOf('(');
    if (open < 0 || !text.endsWith(')'))
        return std::nullopt;
    const QList<QByteArray> words = text.mid(open + 1, text.size() - open - 2).split(' ');
    // Names and values must pair up. An empty list "()" splits into one empty word and fails here
    // too.
    if (words.size() % 2 != 0)
        return std::nullopt;
    FolderStatus status;
    for (qsizetype i = 0; i + 1 < words.size(); i += 2) {
        qsizetype next = 0;
        const std::optional<quint32> value = number32(words[i + 1], 0, &next);
        // The word must be a number to its last character, even for an item not listed below,
        // which is then passed over.
        if (!value || next != words[i + 1].size())
            return std::nullopt;
        const QByteArray item = words[i].toUpper();
        if (item == "MESSAGES")
            status.messages = value;
        else if (item == "UNSEEN")
            status.unseen = value;
        else if (item == "UIDNEXT")
            status.uidNext = value;
        else if (item == "UIDVALIDITY")
            status.uidValidity = value;
    }
    return status;
}

std::optional<QList<quint32>> searchResult(const QByteArray &text)
{
    const QByteArray upper = text.toUpper();
    if (upper != "SEARCH" && !upper.startsWith("SEARCH "))
        return std::nullopt;
    QList<quint32> found;
    // Just behind "SEARCH". Each round takes one blank and one number: for "SEARCH 4 7" at goes
    // from 6 to 8 to 10, the end.
    qsizetype at = 6;
    while (at < text.size()) {
        if (text[at] != ' ')
            return std::nullopt;
        ++at;
        // RFC 9051 may add "(MODSEQ n)" at the end: not ours to read.
        if (at < text.size() && text[at] == '(')
            break;
        qsizetype next = 0;
        const std::optional<quint32> uid = number32(text, at, &next);
        if (!uid)
            return std::nullopt;
        found.append(*uid);
        at = next;
    }
    return found;
}

std::optional<quint32> existsCount(const QByteArray &text)
{
    qsizetype next = 0;
    const std::optional<quint32> count = number32(text, 0, &next);
    if (!count || text.mid(next).toUpper() != " EXISTS")
        return std::nullopt;
    return count;
}

QList<QByteArray> capabilities(const QByteArray &text)
{
    QByteArray list;
    if (text.toUpper().startsWith("CAPABILITY")) {
        list = text.mid(10);
    } else if (text.toUpper().startsWith("[CAPABILITY ")) {
        const qsizetype close = text.indexOf(']');
        if (close < 0)
            return {};
        // 12 is the length of "[CAPABILITY "; the text behind the bracket is left out.
        list = text.mid(12, close - 12);
    } else {
        return {};
    }
    QList<QByteArray> names;
    for (const QByteArray &word : list.split(' ')) {
        if (!word.isEmpty())
            names.append(word.toUpper());
    }
    return names;
}

QByteArray responseCode(const QByteArray &text)
{
    if (!text.startsWith('['))
        return {};
    const qsizetype close = text.indexOf(']');
    if (close < 0)
        return {};
    QByteArray code = text.mid(1, close - 1);
    // Arguments are cut off: "[UIDNEXT 5] ready" gives "UIDNEXT".
    const qsizetype blank = code.indexOf(' ');
    if (blank >= 0)
        code.truncate(blank);
    return code.toUpper();
}

std::optional<quint32> fetchUid(const QByteArray &text)
{
    const QByteArray upper = text.toUpper();
    const qsizetype fetch = upper.indexOf(" FETCH (");
    if (fetch < 0)
        return std::nullopt;
    // Positions in upper hold for text, as both have the same length. The character before the
    // match must be a blank or parenthesis, so that a longer name ending in "UID" does not count.
    const qsizetype uid = upper.indexOf("UID ", fetch + 8);
    if (uid < 0 || (upper[uid - 1] != '(' && upper[uid - 1] != ' '))
        return std::nullopt;
    qsizetype next = 0;
    return number32(text, uid + 4, &next);
}

std::optional<QByteArray> quoted(const QByteArray &value)
{
    QByteArray out = "\"";
    for (const char c : value) {
        const auto u = uchar(c);
        // Refusing control bytes also keeps a CR or LF in the value from ending the command line
        // early.
        if (u < 0x20 || u > 0x7e)
            return std::nullopt;
        // Quote and backslash would end or alter the quoted string, so a"b becomes "a\"b".
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

} // namespace ImapReply
