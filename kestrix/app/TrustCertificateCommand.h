#pragma once

#include <QString>

#include <cstdio>
#include <optional>

// kestrix --trust-host SLOT for a link's or a mailbox's TLS server
// (ftpes://, ftps://, davs://, pop3es://, pop3s://): fetches the
// certificate the server shows, prints its SHA-256 fingerprint, subject,
// issuer and expiry and why it is not trusted, asks, and on "yes" pins it
// for that server in Kestrix.trust beside Kestrix.INI. A certificate the
// system's store or the slot's CA file already vouches for needs no pin.
// Nothing but the TLS upgrade is sent to the server: no log-on.
namespace TrustCertificateCommand {

struct Slot
{
    bool mailbox = false;
    int number = 0;
};

// "link1".."link5", "mail1".."mail5" (or "mailbox1".."mailbox5"); any case.
std::optional<Slot> parseSlot(const QString &text);

// The whole command in the chosen directory, reading the answer from
// answers and writing to out; returns the exit status: 0 pinned or
// trusted already, 1 a wrong slot, 2 no certificate or no file written,
// 3 not trusted by the user.
int run(const QString &slot, const QString &directory, std::FILE *answers = stdin, std::FILE *out = stderr);

} // namespace TrustCertificateCommand
