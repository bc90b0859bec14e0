#include "metatools/table.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "metatools/call_operation.h"
#include "metatools/describe_operation.h"
#include "metatools/load_toolset.h"
#include "metatools/search_operations.h"
#include "metatools/unload_toolset.h"

namespace korvel::metatools {

namespace {

struct Row {
  // Makes the meta-tool's definition, worded for the calling tools offered,
  // and names its handler.
  MetaTool (*make)(CallTools calls);
  // The calling tools under which it is offered; always when unset.
  std::optional<CallTools> only = std::nullopt;
  // What KORVEL_READ_ONLY makes of it.
  enum { kSame, kRunsReads, kLeftOut } read_only = kSame;
};

constexpr Row kTable[] = {
    {SearchOperationsRow},
    {DescribeOperationRow},
    {CallOperationRow, CallTools::kSingle, Row::kRunsReads},
    {ReadOperationRow, CallTools::kSplit},
    {WriteOperationRow, CallTools::kSplit, Row::kLeftOut},
    {LoadToolsetRow},
    {UnloadToolsetRow},
};

// Under KORVEL_READ_ONLY the operations offered read (but those the
// operator named), so the tool that runs any of them is hinted as reading.
constexpr mcp::ToolAnnotations kRunsReads = {
    .read_only = true, .destructive = false, .idempotent = true, .open_world = true};

std::vector<MetaTool> Offered(CallTools calls, bool read_only) {
  std::vector<MetaTool> tools;
  // Rows name the two shapes; readOperation alone is the split one.
  const CallTools shape = calls == CallTools::kSingle ? CallTools::kSingle : CallTools::kSplit;
  for (const Row& row : kTable) {
    if (row.only && *row.only != shape) continue;
    if (read_only && row.read_only == Row::kLeftOut) continue;
    tools.push_back(row.make(calls));
    if (read_only && row.read_only == Row::kRunsReads)
      tools.back().definition.annotations = kRunsReads;
  }
  return tools;
}

}  // namespace

std::span<const MetaTool> MetaTools(CallTools calls, bool read_only) {
  static const std::vector<MetaTool> kSingle = Offered(CallTools::kSingle, false);
  static const std::vector<MetaTool> kSplit = Offered(CallTools::kSplit, false);
  static const std::vector<MetaTool> kSingleReads = Offered(CallTools::kSingle, true);
  static const std::vector<MetaTool> kSplitReads = Offered(CallTools::kSplitReads, true);
  if (calls == CallTools::kSplitReads) return kSplitReads;
  if (calls == CallTools::kSplit) return read_only ? kSplitReads : kSplit;
  return read_only ? kSingleReads : kSingle;
}

std::span<const std::string_view> MetaToolNames() {
  static const std::vector<std::string_view> kNames = [] {
    std::vector<std::string_view> names;
    for (CallTools calls : {CallTools::kSingle, CallTools::kSplit}) {
      for (const MetaTool& tool : MetaTools(calls)) {
        if (std::ranges::find(names, tool.definition.name) == names.end()) {
          names.push_back(tool.definition.name);
        }
      }
    }
    return names;
  }();
  return kNames;
}

}  // namespace korvel::metatools
