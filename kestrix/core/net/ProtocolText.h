#pragma once

#include <QByteArray>
#include <QString>

// Helpers for the text that goes into and comes out of command lines.
namespace ProtocolText {

// False when the field holds CR, LF or NUL: sent inside a command it would
// end that command and start another one of the server's choosing.
bool isSafeField(const QString &field);

// A received line as display text: UTF-8 where it decodes, a byte outside
// UTF-8 shown as U+FFFD, secret masked as by redacted(), control characters
// (ControlText::isControl) shown as "?". The mask comes first, so that a password
// holding a control character or a byte outside UTF-8 is still found.
QString displayText(const QByteArray &line, const QString &secret = {});

// text with secret masked where it stands as a whole token: not run on
// into a letter, digit or underscore on either side (an edge of secret that
// is itself punctuation needs no such break). Servers have been seen to echo
// what they were sent; the password must not reach a reply text. A short
// password is not masked inside ordinary words, where the mask would point
// at the letters it stands for.
QString redacted(const QString &text, const QString &secret);

} // namespace ProtocolText
