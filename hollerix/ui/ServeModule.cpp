#include "ServeModule.h"

#include "common/InstalledData.h"

#include <cstdio>

#include <dlfcn.h>

int ServeModule::run(int argc, char *argv[])
{
    const QByteArray path =
        InstalledData::modulePath(QStringLiteral("hollerix"), QLatin1String(FileName)).toLocal8Bit();
    // Never closed: the exporter runs until the program ends.
    void *module = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    const auto entry = module ? reinterpret_cast<Entry>(::dlsym(module, EntryName)) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "hollerix: the exporter cannot be started: %s\n", ::dlerror());
        return 2;
    }
    return entry(argc, argv);
}
