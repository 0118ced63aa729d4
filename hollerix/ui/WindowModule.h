#pragma once

// The window lives in a module of its own, loaded only when it opens, so
// that the commands without a window (--check, --export, --import, --help,
// --version) start without the GUI libraries.
namespace WindowModule {

// The module's file name, installed in the program's private library
// directory (lib/hollerix/modules), in the build tree beside the program.
inline constexpr const char *FileName = "hollerix-window.so";
// The function it exports: the window's part of main, run with main's
// arguments; what it returns is the program's exit status.
inline constexpr const char *EntryName = "hollerix_window_main";
using Entry = int (*)(int argc, char *argv[]);

// Loads the module and runs the window; 2, said on standard error, when the
// module cannot be loaded.
int run(int argc, char *argv[]);

} // namespace WindowModule
