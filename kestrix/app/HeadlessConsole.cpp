#include "HeadlessConsole.h"

#include "tracker/Tracker.h"

#include <cstdio>

HeadlessConsole::HeadlessConsole(Tracker &tracker, QObject *parent)
    : QObject(parent)
{
    connect(&tracker.model, &MainWindowModel::controlChanged, this, [&tracker](Control c) {
        const char *label = nullptr;
        if (c == Control::Kestrixstatus)
            label = "status";
        else if (c == Control::StatusPanel3)
            label = "message";
        if (!label)
            return;
        std::printf("%s: %s\n", label, qPrintable(tracker.model.text(c)));
        std::fflush(stdout);
    });
}
