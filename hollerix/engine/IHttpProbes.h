#pragma once

#include "ProbeOutcome.h"
#include "TargetChecks.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

// The HTTP(S) checks of one cycle (HttpProbes), seen from the cycle's polling
// thread: begun there, their results taken there when wakeFd() is readable.
class IHttpProbes
{
public:
    virtual ~IHttpProbes() = default;
    virtual void begin(size_t index, const TargetChecks &checks) = 0;
    // Readable while finished results wait to be taken.
    virtual int wakeFd() const = 0;
    virtual std::vector<std::pair<size_t, ProbeOutcome>> take() = 0;
    // Checks begun and not yet taken.
    virtual size_t inFlight() const = 0;
};

// HttpProbes lives in a module of its own (Qt Network and what it loads),
// loaded when a cycle's first HTTP(S) target begins, so that a program that
// checks ICMP and TCP targets only starts without those libraries.
namespace HttpModule {

// The module's file name, installed beside the window's module
// (lib/hollerix/modules), in the build tree beside the program.
inline constexpr const char *FileName = "hollerix-http.so";
// The function it exports: a new HttpProbes with the time limit of a target
// that sets none.
inline constexpr const char *EntryName = "hollerix_http_probes";
using Entry = IHttpProbes *(*)(int timeoutMs);

// Null, with the loader's words in error, when the module cannot be loaded.
std::unique_ptr<IHttpProbes> open(int timeoutMs, QByteArray &error);

} // namespace HttpModule
