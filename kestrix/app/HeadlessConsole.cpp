#include "HeadlessConsole.h"

#include "common/ByteText.h"
#include "common/ControlText.h"
#include "dns/DnsNames.h"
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
    // A DNS name's outcome, once it has one: "dns 2: updated home.example.org
    // 203.0.113.5: good 203.0.113.5".
    const DnsNames &names = tracker.dnsNames();
    connect(&names, &DnsNames::statusChanged, this, [&names](int slot) {
        const DnsNames::NameStatus &status = names.status(slot);
        const char *word = nullptr;
        switch (status.shown) {
        case DnsNames::NameStatus::Updated: word = "updated"; break;
        case DnsNames::NameStatus::Unchanged: word = "unchanged"; break;
        case DnsNames::NameStatus::Failed: word = "failed"; break;
        default: return;
        }
        QString text = names.profile(slot).Name.trimmed();
        if (!status.addresses.isEmpty())
            text += QLatin1Char(' ') + status.addresses;
        if (!status.reason.isEmpty())
            text += QStringLiteral(": ") + status.reason;
        const QString shown = ControlText::masked(text, ControlText::RawBytes::Mask);
        std::printf("dns %d: %s %s\n", slot, word, ByteText::encode(shown).constData());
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
