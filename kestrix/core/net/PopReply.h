#pragma once

// POP3 replies, RFC 1939 section 3: every reply is one status line that
// starts "+OK" or "-ERR"; the answer to STAT is "+OK nn mm", the message
// count and the mailbox size in octets.

#include <QByteArray>
#include <optional>

namespace PopReply {

enum class Status { Ok, Err, Malformed };

Status status(const QByteArray &line);

// A count has at most this many digits (and fits an int).
constexpr int MaxCountDigits = 10;

// The message count of a positive STAT reply: "+OK", one or more blanks,
// the count in digits, then a blank or the line's end. Empty when the reply
// does not carry one (a count that is missing, signed, not all digits, run
// on into other bytes, or too big).
std::optional<int> statCount(const QByteArray &line);

} // namespace PopReply
