#pragma once

#include "ServeOptions.h"

// "hollerix --serve": loads the list and the web configuration, listens,
// and runs the exporter (Exporter) until SIGTERM or SIGINT, which stop it at
// once with status 0. Returns 2 when the list, the web configuration or the
// address cannot be used (said on standard error).
namespace ServeCommand {
int run(const ServeOptions &options);
}
