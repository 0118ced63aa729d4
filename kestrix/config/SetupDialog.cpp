#include "SetupDialog.h"

// The setup dialog is not built yet; its commands reach this entry point.
void SetupDialog::OpenSetupDialog(Tracker &, int, int, QWidget *) {}
