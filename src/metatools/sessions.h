// Sessions over one shared backend: each session's tools are the meta-tools
// of a facade of its own (its loaded toolsets and failure counts), all
// reading the backend's operation index and sending through its dispatcher.
#pragma once

#include <memory>

#include "mcp/session_factory.h"
#include "metatools/backend.h"

namespace korvel::metatools {

// backend must not be null.
mcp::SessionFactory SessionsOver(std::shared_ptr<Backend> backend);

}  // namespace korvel::metatools
