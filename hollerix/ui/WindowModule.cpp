#include "WindowModule.h"

#include "common/InstalledData.h"

#include <cstdio>

#include <dlfcn.h>

int WindowModule::run(int argc, char *argv[])
{
    const QByteArray path =
        InstalledData::modulePath(QStringLiteral("hollerix"), QLatin1String(FileName)).toLocal8Bit();
    // Never closed: the window's code runs until the program ends.
    void *module = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    const auto entry = module ? reinterpret_cast<Entry>(::dlsym(module, EntryName)) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "hollerix: the window cannot be opened: %s\n", ::dlerror());
        return 2;
    }
    return entry(argc, argv);
}
