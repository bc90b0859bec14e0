// The meta-tool table: one row per meta-tool, in the order clients list
// them. Each meta-tool's own unit makes its row, definition and handler
// together; adding a meta-tool is that unit and one row in table.cc.
#pragma once

#include <span>
#include <string_view>

#include "metatools/meta_tool.h"
#include "metatools/options.h"

namespace korvel::metatools {

// The meta-tools a server offers under calls: searchOperations,
// describeOperation, then callOperation, or readOperation and
// writeOperation, then loadToolset and unloadToolset. With read_only
// (KORVEL_READ_ONLY) writeOperation is left out and callOperation is hinted
// as reading only, not destroying. Built once; lives for the process.
std::span<const MetaTool> MetaTools(CallTools calls = CallTools::kSingle, bool read_only = false);

// The name of every meta-tool of the table, whichever calling tools are
// offered, each once. No native tool may take one of them, or it would
// replace that meta-tool in the client's list. Lives for the process.
std::span<const std::string_view> MetaToolNames();

}  // namespace korvel::metatools
