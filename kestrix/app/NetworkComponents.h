#pragma once

#include "core/Tracker.h"

// The four Internet client components on Qt Network, trusting the
// system's certificate store.
Components makeNetworkComponents();
