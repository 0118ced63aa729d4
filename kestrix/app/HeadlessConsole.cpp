#include "HeadlessConsole.h"

#include "common/ByteText.h"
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
        // The bytes the settings and the files hold, not a re-encoding.
        std::printf("%s: %s\n", label, ByteText::encode(tracker.model.text(c)).constData());
        std::fflush(stdout);
    });
}
