#include "HeadlessConsole.h"

#include "common/ByteText.h"
#include "common/ControlText.h"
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
        // The bytes the settings and the files hold, not a re-encoding; but
        // one line each, and nothing a terminal would take for a control,
        // a raw byte 0x80..0x9F included.
        const QString shown = ControlText::masked(tracker.model.text(c), ControlText::RawBytes::Mask);
        std::printf("%s: %s\n", label, ByteText::encode(shown).constData());
        std::fflush(stdout);
    });
    // How to begin, when the settings leave Kestrix nothing to do.
    connect(&tracker, &Tracker::activeSetChanged, this, [](bool anyActive) {
        if (anyActive)
            return;
        std::fputs("kestrix: no link or mailbox is active: Setup → Connection\n", stderr);
        std::fflush(stderr);
    });
}
