#pragma once

#include <QString>

class QCommandLineParser;

// The directory Kestrix keeps Kestrix.INI, Kestrix.LOG and its lock in:
// the working directory, as from a terminal; the one --dir names; or, with
// --config-home (the desktop entry and the user service start it so),
// ${XDG_CONFIG_HOME:-~/.config}/kestrix, created readable by its owner
// only when it is missing; or with --demo the demo's (DemoDirectory), made
// the same way.
struct ProgramDirectory
{
    QString path;  // absolute; empty when error is set
    QString error; // why there is none, for the user

    bool isValid() const { return error.isEmpty(); }

    // --dir wins over --config-home and --demo; the caller refuses them
    // together.
    static ProgramDirectory choose(const QCommandLineParser &parser);
    // ${XDG_CONFIG_HOME:-~/.config}/kestrix; XDG_CONFIG_HOME counts only
    // when it is an absolute path, as the XDG base directory rules say.
    static QString configHome();
};
