#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The program takes the whole rest of its command line as one list-file
// path: the arguments after the program's name joined by single blanks,
// nothing stripped (quotes stay, blanks do not split). Empty when there are
// no arguments.
namespace CommandLine {
std::optional<QString> listPath(const QStringList &arguments);
}
