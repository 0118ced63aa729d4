#include "ServeCommand.h"
#include "ServeModule.h"
#include "ServeOptions.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <type_traits>

// --serve's part of main, in the module the program loads only for it. The
// end signals are held when it is called; the exporter's bridge takes them.
extern "C" __attribute__((visibility("default"))) int hollerix_serve_main(int argc, char *argv[])
{
    static_assert(std::is_same_v<decltype(&hollerix_serve_main), ServeModule::Entry>);
    QStringList words;
    for (int i = 2; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    const ServeOptions options = ServeOptions::parse(words);
    if (options.help) {
        std::fputs(ServeOptions::usage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "hollerix: %s\n%s", options.error.toLocal8Bit().constData(),
                     ServeOptions::usage().toLocal8Bit().constData());
        return 2;
    }
    QCoreApplication app(argc, argv);
    return ServeCommand::run(options);
}
