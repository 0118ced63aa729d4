#pragma once

#include "tracker/Tracker.h"

// The four Internet client components on Qt Network, trusting the
// system's certificate store, the CA file of the link or mailbox served
// and the certificates pinned in Kestrix.trust. The publishing component
// speaks FTP, or WebDAV to a dav:// or davs:// host.
Components makeNetworkComponents();
