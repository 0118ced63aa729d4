#pragma once

// IMAP4rev1/rev2 responses (RFC 3501, RFC 9051) as far as a mail check
// reads them: a response is a line, or a line that announces a literal
// ("{n}" at its end) followed by n bytes and the rest of the response.
// Every size is bounded before memory is taken for it.

#include <QByteArray>
#include <QList>

#include <optional>

namespace ImapReply {

// The largest literal taken: header fields and a password are small; a
// server that announces more is refused before a byte of it is stored.
constexpr qint64 MaxLiteralBytes = 256 * 1024;
// The most literals one response may carry.
constexpr int MaxLiterals = 64;

enum class Kind { Untagged, Tagged, Continuation, Malformed };
enum class Condition { None, Ok, No, Bad, Bye, Preauth };

// One complete response: its first line, the literals it carried, and the
// text between and after them joined (the literals left out).
struct Response
{
    Kind kind = Kind::Malformed;
    QByteArray tag;       // tagged responses only
    Condition condition = Condition::None;
    QByteArray text;      // after the tag or "*" and the condition, if any
    QList<QByteArray> literals;
};

// Puts lines together into responses, literals included.
class Assembler
{
public:
    enum class Status { NeedMore, Complete, LiteralTooLarge, TooManyLiterals };

    // A line as the line reader gives it, without its end. The bytes of a
    // literal that span lines are counted with the CR LF that ended them.
    Status feed(const QByteArray &line);
    // The response completed by the last feed.
    Response take();
    void clear();

private:
    Status finishLine(const QByteArray &part);

    QByteArray m_text;
    QList<QByteArray> m_literals;
    QByteArray m_literal;
    qint64 m_literalLeft = 0;
    bool m_inLiteral = false;
    bool m_complete = false;
};

// Reads a line's kind, tag and condition.
Response parseLine(const QByteArray &line);

// The size announced at the end of a line ("{n}" or "{n+}"), if any; a
// size that does not fit a qint64 reads as the largest one.
std::optional<qint64> announcedLiteral(const QByteArray &line);

// "STATUS mailbox (MESSAGES m UNSEEN u UIDNEXT n UIDVALIDITY v)", the text
// of an untagged response.
struct FolderStatus
{
    std::optional<quint32> messages;
    std::optional<quint32> unseen;
    std::optional<quint32> uidNext;
    std::optional<quint32> uidValidity;
};
std::optional<FolderStatus> folderStatus(const QByteArray &text);

// "SEARCH 4 7 9": the numbers; empty when the text is no SEARCH response,
// an empty list for a search that found nothing.
std::optional<QList<quint32>> searchResult(const QByteArray &text);

// "n EXISTS": the message count of the selected folder.
std::optional<quint32> existsCount(const QByteArray &text);

// The capabilities of "CAPABILITY ..." or of a "[CAPABILITY ...]" code in
// front of a condition's text, upper-cased; empty when there are none.
QList<QByteArray> capabilities(const QByteArray &text);

// The response code in brackets in front of a condition's text
// ("AUTHENTICATIONFAILED"), upper-cased; empty when there is none.
QByteArray responseCode(const QByteArray &text);

// "FETCH" responses: the UID item's number, if there is one.
std::optional<quint32> fetchUid(const QByteArray &text);

// A string as an IMAP quoted string, or empty when it needs a literal
// (bytes outside printable ASCII).
std::optional<QByteArray> quoted(const QByteArray &value);

} // namespace ImapReply
