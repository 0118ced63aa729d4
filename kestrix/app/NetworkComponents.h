#pragma once

#include "tracker/Tracker.h"

// The four Internet client components on Qt Network, trusting the
// system's certificate store.
Components makeNetworkComponents();
