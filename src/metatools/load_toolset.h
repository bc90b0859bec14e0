// The loadToolset meta-tool: promotes whole categories and single
// operations to native MCP tools of the session, which the client then
// lists with their full schemas.
#pragma once

#include "metatools/meta_tool.h"
#include "metatools/options.h"

namespace korvel::metatools {

// The table's row; its texts name the calling tools offered.
MetaTool LoadToolsetRow(CallTools calls);

}  // namespace korvel::metatools
