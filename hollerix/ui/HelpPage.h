#pragma once

#include <QString>

// Where the HTML help page is: under the install prefix's share/hollerix/,
// or beside the program in the build tree. Qt Core only, so that --help
// can name it without the window's libraries.
namespace HelpPage {
QString filePath();
}
