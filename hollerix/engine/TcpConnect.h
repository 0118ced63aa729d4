#pragma once

#include "HostResolver.h"

#include <chrono>

// A blocking TCP connect that sends nothing and closes at once. No timeout of
// its own: the operating system's connect timeout applies.
namespace TcpConnect {
// When elapsed is given and the connection was established, it gets the time
// from the connect call to the established connection.
bool connectTo(ResolvedAddress destination, quint16 port, std::chrono::microseconds *elapsed = nullptr);
}
