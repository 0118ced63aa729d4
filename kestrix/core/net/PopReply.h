#pragma once

// POP3 replies, RFC 1939 section 3: every reply is one status line that
// starts "+OK" or "-ERR"; the answer to STAT is "+OK nn mm", the message
// count and the mailbox size in octets.

#include <QByteArray>
#include <optional>

namespace PopReply {

enum class Status { Ok, Err, Malformed };

Status status(const QByteArray &line);

// The message count of a positive STAT reply; empty when the reply does not
// carry one (a count that is missing, negative, not a number or too big).
std::optional<int> statCount(const QByteArray &line);

} // namespace PopReply
