// Ending serving on SIGINT and SIGTERM: a watcher thread takes the signals
// and interrupts the server.
#pragma once

#include "mcp/server.h"

namespace korvel::mcp {

// Blocks SIGINT and SIGTERM in the calling thread and starts a detached
// thread that waits for them and interrupts server. Call first thing in main,
// before any other thread exists, so that every thread inherits the mask and
// the signals reach only the watcher.
void InterruptOnSignals(Server& server);

}  // namespace korvel::mcp
