// How a server gets the tools of each session it serves, without knowing
// what they are: the composition hands it a factory, and every session,
// the one of standard input/output as each one of HTTP, is made the same way.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "mcp/tool.h"

namespace korvel::mcp {

// The tools of one session, kept up to date through the sink they were
// made for (the session) until Release.
class SessionTools {
 public:
  virtual ~SessionTools() = default;
  // The session's tools as they start.
  virtual std::vector<ServerTool> Tools() = 0;
  // Changes the sink's tools no more; the sink may go once running calls
  // are over. Safe from any thread.
  virtual void Release() = 0;
};

// Makes the tools of a new session whose tool list is sink; sink must
// outlive them or their Release.
using SessionFactory = std::function<std::unique_ptr<SessionTools>(ToolSink& sink)>;

}  // namespace korvel::mcp
