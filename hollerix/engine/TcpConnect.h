#pragma once

#include "HostResolver.h"

// A blocking TCP connect that sends nothing and closes at once. No timeout of
// its own: the operating system's connect timeout applies.
namespace TcpConnect {
bool connectTo(ResolvedAddress destination, quint16 port);
}
