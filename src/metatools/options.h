// How every session's facade offers the operations: the calling tools, the
// native tools' schemas, the operations listed as native tools from the
// start, the categories, and which operations are offered at all. Set once per server from its
// configuration.
#pragma once

#include <string>
#include <vector>

#include "catalog/categories.h"
#include "catalog/operation_filter.h"

namespace korvel::metatools {

// Which calling tools a server offers: callOperation alone, or readOperation
// and writeOperation (KORVEL_CALL_TOOLS=split), or readOperation alone
// (split under KORVEL_READ_ONLY, where nothing is left for writeOperation).
enum class CallTools { kSingle, kSplit, kSplitReads };

// Which operation calls the person confirms before anything is sent
// (KORVEL_CONFIRM): none, those that may destroy (every DELETE and every
// operation whose hints say destructive), or every one that may change
// data (all but GET and HEAD).
enum class ConfirmCalls { kNone, kDestructive, kWrites };

struct FacadeOptions {
  // KORVEL_CALL_TOOLS: callOperation, or readOperation and writeOperation.
  CallTools calls = CallTools::kSingle;
  // KORVEL_SCHEMA_REFS=inline: native tools' schemas with references inlined.
  bool inline_refs = false;
  // KORVEL_TOOLS: categories and operation names (or aliases) listed as
  // native tools from the start, in every session.
  std::vector<std::string> pinned = {};
  // KORVEL_CATEGORIES: where the operations' categories come from.
  catalog::CategorySource categories = catalog::CategorySource::kAuto;
  // KORVEL_INCLUDE, KORVEL_EXCLUDE and KORVEL_READ_ONLY: the operations
  // offered; the others are left out of the index.
  catalog::OperationFilter filter = {};
  // KORVEL_CONFIRM: which calls the person confirms first.
  ConfirmCalls confirm = ConfirmCalls::kNone;
};

}  // namespace korvel::metatools
