#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class TextBuffer;

// kestrix --set-password SLOT: sets the password of one link or mailbox in
// Kestrix.INI without the window, scrambled and hex-encoded exactly as the
// program writes it. The password comes from standard input (its first
// line) or, on a terminal, from a prompt that does not echo; never from the
// command line, where other users could read it.
//
// Only the password's value changes in the file: it is found by the rule
// the program reads the file with, and when the key is absent its line is
// added at the end. Everything else stays as it was written.
namespace PasswordCommand {

// "link1".."link5" give "Password1".."Password5", "mailbox1".."mailbox5"
// give "POPPassword1".."POPPassword5", "dns1".."dns5" (a dyndns2 password
// or a TSIG secret) "DNSPassword1".."DNSPassword5"; any case. Nothing for
// anything else.
std::optional<QString> keyForSlot(const QString &slot);

// What SaveConfiguration writes for password under key.
QString storedForm(const QByteArray &password, const QByteArray &scramblingKey);

// Puts value in place of the value of key in the text, or adds the line
// "key=value;" when the key is absent.
void setValue(TextBuffer &text, const QString &key, const QString &value);

// The whole command, in the chosen directory; returns the exit status.
int run(const QString &slot, const QString &directory);

} // namespace PasswordCommand
