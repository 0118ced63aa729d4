#pragma once

#include <QObject>

class Tracker;

// Without a window: the status line's changes, the messages of status
// panel 3 and each DNS name's outcome go to standard output, one line each,
// control characters shown as "?" (ControlText).
class HeadlessConsole : public QObject
{
    Q_OBJECT
public:
    explicit HeadlessConsole(Tracker &tracker, QObject *parent = nullptr);
};
