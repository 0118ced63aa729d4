#pragma once

#include "core/Tracker.h"

// The four Internet client components on Qt Network. extraCaCertificates
// (PEM) are trusted in addition to the system's store, for servers with a
// certificate of their own.
Components makeNetworkComponents();
