#pragma once

#include "CItemList.h"

#include <QByteArray>
#include <QString>

#include <memory>

// A list as plain text, to keep in version control or to write by hand
// ("hollerix --export", "hollerix --import"). Exporting a list and importing
// the text gives the same list, every field and byte of it, so that the list
// file written from it is the one the list came from.
//
// The text is lines ended by a line feed (a carriage return before it is
// dropped). Blank lines and lines whose first non-blank is "#" are comments.
// A setting is "key = value"; settings may come in any order, each once, and
// a setting left out has the value of a new list:
//
//   popup_alert, start_automatically, notify_recovery, log_rtt
//                yes or no (also true/false, on/off, or a number)
//   period, alert_after, probes_in_flight, clear_after
//                a number (clear_after is exported only when not 1)
//   log_mode     never, on-failure or always (or a number)
//   sound_file, execute_command, log_file
//                a text
//
// A target is one line, in list order:
//
//   icmp ADDRESS [PORT]      an echo; PORT is the stored one, 80 if left out
//   tcp ADDRESS [PORT]       a connect, to port 80 if left out
//   N ADDRESS [PORT]         a number N as the kind (any but 0 is a connect)
//   http URL                 an HTTP(S) check; its list object is a connect
//                            to the URL's host and port (address=, port=
//                            and kind= follow when it holds another)
//
// then the target's checks that are not the default, as words key=value:
// statuses (text, "200-399"), keyword (text), keyword_absent (yes/no),
// time_limit (ms), verify (yes/no), cert_days (14), ca_file (text), count
// (echoes, 1),
// spacing (ms, 1000), max_loss (percent, -1: at least one reply) and
// max_median (ms, 0: none); and, at its end, "last_ok=N" when the stored
// result flag is not 0. A
// number is decimal, 32 bits, signed. A text, and an address, stands as it
// is, or between double quotes, where \" is a quote, \\ a backslash and \xHH
// the byte HH (\n, \r and \t are read too). A text stands as it is up to the
// end of its line, blanks around it dropped; an address up to the first
// blank. Export quotes what would not come back as it is otherwise: an empty
// address, blanks at either end of a text or in an address, a leading quote,
// control bytes. Every other byte, 8-bit ones included, is written as it is.
namespace ListText {

QByteArray exportList(const CItemList &list);

struct ImportResult
{
    std::unique_ptr<CItemList> list; // null on error
    int line = 0;                    // the line of the error, from 1
    QString error;
};

// Refuses, as the list file's reader does, a list of more targets or more
// text than ListArchive's bounds.
ImportResult importList(const QByteArray &text);

} // namespace ListText
