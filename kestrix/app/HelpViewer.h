#pragma once

#include <QString>

// The HTML help page: under the install prefix's share/kestrix/, or beside
// the program in the build tree.
QString helpFilePath();
// Opens the help at its contents: in the desktop's browser, or in a help
// window of our own when no browser takes it.
void openHelp();
