#pragma once

#include <QString>

// The HTML help page that lies beside the program.
QString helpFilePath();
// Opens the help at its contents: in the desktop's browser, or in a help
// window of our own when no browser takes it.
void openHelp();
