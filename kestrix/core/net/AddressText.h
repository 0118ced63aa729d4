#pragma once

// An IP address written out in full, read strictly: IPv4 as four dotted
// decimal parts of one to three digits (no leading zero, at most 255), IPv6
// in the text forms of RFC 4291 section 2.2 (groups of one to four hex
// digits, at most one "::", an IPv4 tail in the last 32 bits). Nothing
// else is taken: no scope id, brackets, blanks, shortened IPv4 forms
// ("1.2", "010.1.1.1") or other characters around it.

#include <QByteArrayView>
#include <QHostAddress>

#include <optional>

namespace AddressText {

std::optional<QHostAddress> parse(QByteArrayView text);

} // namespace AddressText
