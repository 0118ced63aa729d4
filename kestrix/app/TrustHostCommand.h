#pragma once

#include <QString>

// kestrix --trust-host SLOT: the one-time acceptance of an sftp:// link's
// server from a terminal. Connects to the link's host, shows its host key's
// SHA256 fingerprint, asks, and on "yes" appends the key to
// ~/.ssh/known_hosts in OpenSSH's form. A key that is known already is
// said so; a changed key is refused and left for the user to sort out with
// ssh-keygen -R, never replaced here.
namespace TrustHostCommand {

// "link1".."link5" give 1..5; 0 for anything else.
int slotOf(const QString &slot);

// The whole command, on the links of Kestrix.INI in the chosen directory;
// returns the exit status.
int run(const QString &slot, const QString &directory);
// Whether slot names a link whose host is an sftp:// one: its trust is a
// host key, not a certificate (TrustCertificateCommand).
bool handles(const QString &slot, const QString &directory);

} // namespace TrustHostCommand
