#pragma once

#include <QString>

// The HTML help page: under the install prefix's share/kestrix/, or beside
// the program in the build tree.
QString helpFilePath();
// Opens the help at its contents in a help window of our own, which can
// hand it on to the desktop's browser.
void openHelp();
