#include "IHttpProbes.h"

#include "common/InstalledData.h"

#include <dlfcn.h>

std::unique_ptr<IHttpProbes> HttpModule::open(int timeoutMs, QByteArray &error)
{
    // Loaded once and never closed: its objects live as long as a cycle, its
    // thread's code as long as the program may run one.
    static void *const module = [] {
        const QByteArray path =
            InstalledData::modulePath(QStringLiteral("hollerix"), QLatin1String(FileName)).toLocal8Bit();
        return ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    }();
    const auto entry = module ? reinterpret_cast<Entry>(::dlsym(module, EntryName)) : nullptr;
    if (!entry) {
        const char *why = ::dlerror();
        error = why ? QByteArray(why) : QByteArray("the HTTP(S) module cannot be loaded");
        return nullptr;
    }
    return std::unique_ptr<IHttpProbes>(entry(timeoutMs));
}
