#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The program takes the whole rest of its command line as one list-file
// path: the arguments after the program's name joined by single blanks,
// nothing stripped (quotes stay, blanks do not split). Empty when there are
// no arguments. A first argument "--" only ends the options and is not part
// of the path.
namespace CommandLine {
std::optional<QString> listPath(const QStringList &arguments);

// What the command line asks for, told before any window exists, so that
// --help, --version, --check and a mistyped option work without a display.
// Options stand before the path: --help (-h), --version (-v), --check FILE,
// "--" to end them, and Qt's own options (-platform, -display, -style...),
// which are left for Qt. The first argument that is none of these starts
// the path, which runs to the end of the line.
struct Request
{
    enum class Action { Window, Check, Help, Version, Error };
    Action action = Action::Window;
    QString checkPath; // Check: the list file, the rest of the line joined
    QString error;     // Error: what is wrong, for the user
};
Request parse(const QStringList &arguments);

// The text --help prints; helpPage is where the help page is.
QString usage(const QString &helpPage);
}
