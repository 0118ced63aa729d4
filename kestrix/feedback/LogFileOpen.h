#pragma once

#include <QString>

// Opens the event log for writing without ever blocking and without
// writing where the user did not mean to: only a regular file is taken. A
// symbolic link is followed only when the link and its target are the
// user's own and the target is a regular file; a FIFO, a device or a
// directory in the log's place, or a link to one or to a file of another
// user, is refused. A file the program opens is made private (owner read
// and write), as one it creates is.
namespace LogFileOpen {

struct Result
{
    int fd = -1;      // blocking, close-on-exec, appending; -1 when not opened
    QString refusal;  // why the name was refused ("is not a regular file"); the name stays untouched
    QString error;    // why a taken name could not be opened or emptied (the system's reason)
};

// path as the bytes of its name (see ByteText); empty first empties the
// file (after the checks, never the file before them).
Result open(const QByteArray &path, bool empty);

} // namespace LogFileOpen
