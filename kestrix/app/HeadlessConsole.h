#pragma once

#include <QObject>

class Tracker;

// Without a window: the status line's changes, the messages of status
// panel 3 and each DNS name's outcome go to standard output, one line each,
// control characters shown as "?" (ControlText). With no link, mailbox or
// DNS name active, a line on standard error says how to begin.
class HeadlessConsole : public QObject
{
    Q_OBJECT
public:
    explicit HeadlessConsole(Tracker &tracker, QObject *parent = nullptr);
};
