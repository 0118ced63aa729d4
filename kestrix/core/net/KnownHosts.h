#pragma once

#include "SshHostKey.h"

#include <QString>

// The user's ~/.ssh/known_hosts, the file OpenSSH keeps: a host the user
// already trusts with ssh is trusted here too, and a key accepted here is
// one ssh accepts.
namespace KnownHosts {

// $HOME/.ssh (HOME as the environment says, so tests can point it away).
QString sshDirectory();
QString filePath();

// Appends the key's line, making ~/.ssh (0700) and the file (0600) when
// missing. False with reason set when it cannot be written.
bool append(const SshHostKey &key, QString *reason);

} // namespace KnownHosts
