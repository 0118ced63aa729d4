#pragma once

#include <QByteArray>
#include <QString>

// Helpers for the text that goes into and comes out of command lines.
namespace ProtocolText {

// False when the field holds CR, LF or NUL: sent inside a command it would
// end that command and start another one of the server's choosing.
bool isSafeField(const QString &field);

// A received line as display text: UTF-8 where it decodes, control
// characters shown as "?".
QString displayText(const QByteArray &line);

// text with every occurrence of secret masked. Servers have been seen to
// echo what they were sent; the password must not reach a reply text.
QString redacted(QString text, const QString &secret);

} // namespace ProtocolText
