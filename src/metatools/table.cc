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
};

constexpr Row kTable[] = {
    {SearchOperationsRow},
    {DescribeOperationRow},
    {CallOperationRow, CallTools::kSingle},
    {ReadOperationRow, CallTools::kSplit},
    {WriteOperationRow, CallTools::kSplit},
    {LoadToolsetRow},
    {UnloadToolsetRow},
};

std::vector<MetaTool> Offered(CallTools calls) {
  std::vector<MetaTool> tools;
  for (const Row& row : kTable) {
    if (!row.only || *row.only == calls) tools.push_back(row.make(calls));
  }
  return tools;
}

}  // namespace

std::span<const MetaTool> MetaTools(CallTools calls) {
  static const std::vector<MetaTool> kSingle = Offered(CallTools::kSingle);
  static const std::vector<MetaTool> kSplit = Offered(CallTools::kSplit);
  if (calls == CallTools::kSplit) return kSplit;
  return kSingle;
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
