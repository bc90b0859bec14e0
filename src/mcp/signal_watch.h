// Ending serving on SIGINT and SIGTERM: a watcher thread takes the signals
// and interrupts the server.
#pragma once

#include <functional>

#include "mcp/server.h"

namespace korvel::mcp {

// Blocks SIGINT and SIGTERM in the calling thread and starts a detached
// thread that waits for them and interrupts server. Call first thing in main,
// before any other thread exists, so that every thread inherits the mask and
// the signals reach only the watcher.
void InterruptOnSignals(Server& server);
// The same, calling interrupt (which must be safe from any thread and
// idempotent) instead.
void InterruptOnSignals(std::function<void()> interrupt);

}  // namespace korvel::mcp
