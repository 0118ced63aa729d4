#pragma once

#include <QString>

// "hollerix --export FILE" prints the list file as text (ListText) on
// standard output; "hollerix --import TEXT OUT.hxl" writes the list file
// OUT.hxl from such a text ("-" reads standard input). Neither needs a
// display. Both return 0 when done and 2 when a file could not be read or
// written or the text is wrong, with the reason on standard error.
namespace ListTextCommand {

int exportList(const QString &listPath);
int importList(const QString &textPath, const QString &listPath);

QString usage();

} // namespace ListTextCommand
