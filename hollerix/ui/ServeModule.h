#pragma once

// The exporter (--serve) lives in a module of its own, as the window does,
// so that the other commands start without its HTTP and TLS libraries.
namespace ServeModule {

// The module's file name, beside the window's module.
inline constexpr const char *FileName = "hollerix-serve.so";
// The function it exports: --serve's part of main, run with main's
// arguments; what it returns is the program's exit status.
inline constexpr const char *EntryName = "hollerix_serve_main";
using Entry = int (*)(int argc, char *argv[]);

// Loads the module and runs the exporter; 2, said on standard error, when
// the module cannot be loaded.
int run(int argc, char *argv[]);

} // namespace ServeModule
