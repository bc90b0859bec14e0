// What a native tool tells the host about itself besides its schema: the
// hints of its effects, from its method and the operation's
// "x-mcp-annotations", and a short title.
#pragma once

#include <string>

#include "catalog/operation_index.h"
#include "mcp/tool.h"

namespace korvel::metatools {

// Native tool titles are cut to this many code points.
inline constexpr size_t kTitleCodePoints = 80;

// GET, HEAD and OPTIONS read only and are idempotent; PUT and DELETE are
// destructive and idempotent; POST and PATCH are destructive and not
// idempotent, except a POST whose name or summary says create or add, which
// is not destructive. Every one reaches outside the server. Each hint that
// the operation's "x-mcp-annotations" sets wins.
mcp::ToolAnnotations NativeAnnotations(const catalog::Operation& op);

// The summary's first line (else the description's), HTML tags removed,
// cut to kTitleCodePoints; the tool's name when both are empty.
std::string NativeTitle(const catalog::Operation& op);

// Whether method only reads: GET, HEAD or OPTIONS.
bool IsReadMethod(std::string_view method);

}  // namespace korvel::metatools
