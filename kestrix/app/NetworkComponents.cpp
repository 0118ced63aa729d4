#include "NetworkComponents.h"

#include "core/QtScheduler.h"
#include "fakes/FakeComponents.h"

// Interim: inert components that never connect, until the Qt Network
// clients are in.
Components makeNetworkComponents()
{
    static QtScheduler scheduler;
    FakeComponents f;
    return f.make(scheduler);
}
