// The unloadToolset meta-tool: removes native tools that loadToolset added,
// by category, by operation, or all of them.
#pragma once

#include "metatools/meta_tool.h"
#include "metatools/options.h"

namespace korvel::metatools {

// The table's row; its description names the calling tools offered.
MetaTool UnloadToolsetRow(CallTools calls);

}  // namespace korvel::metatools
