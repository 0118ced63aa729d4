#pragma once

class QWidget;
class Tracker;

// The tabbed setup dialog over the settings, links and mailboxes.
namespace SetupDialog {
// Opens the dialog at tab 0 (options), 1 (connections), 2 (mailboxes) or
// 3 (time), showing the given slot.
void OpenSetupDialog(Tracker &tracker, int tab, int slot, QWidget *parent);
} // namespace SetupDialog
