// One upstream operation offered as a tool, and the result of one fetch of
// the API description.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "specloader/request_body.h"
#include "specloader/schema_text.h"

namespace korvel::specloader {

// How an input schema refers to a schema in its own "definitions": this
// prefix, then the definition's name.
inline constexpr std::string_view kDefinitionsPrefix = "#/definitions/";

// The hints an operation's "x-mcp-annotations" object sets (boolean members
// only); each one set overrides the hint its method gives.
struct HintOverrides {
  std::optional<bool> read_only;    // readOnlyHint
  std::optional<bool> destructive;  // destructiveHint
  std::optional<bool> idempotent;   // idempotentHint
  std::optional<bool> open_world;   // openWorldHint
  bool operator==(const HintOverrides&) const = default;
};

struct ToolSpec {
  std::string name;                       // operationId, or method_path (not unique)
  std::string method;                     // GET, POST, PUT, PATCH or DELETE
  std::string path;                       // the path template as written, {placeholders} included
  std::vector<std::string> path_params;   // in parameter-pass order; may repeat
  std::vector<std::string> query_params;  // in parameter-pass order; may repeat
  std::vector<std::string> tags;          // document order; empty when absent
  std::string description;                // summary and description combined
  std::string summary;                    // the summary alone; empty when absent
  HintOverrides hints;                    // from "x-mcp-annotations"
  // Compact JSON object text, keys in byte order. It refers to the schemas
  // of its own "definitions" as kDefinitionsPrefix followed by the name;
  // those are shared with the other operations of the same load.
  SchemaText input_schema;
  RequestBody body;  // how the arguments that are not parameters are sent
  // The operation's own security requirement, as RequirementText writes it,
  // when it differs from the description's default; empty otherwise.
  std::string security;
};

// What one fetch of the API description gives.
struct LoadedDescription {
  std::vector<ToolSpec> specs;  // in extraction order
  std::string raw;              // the document bytes exactly as received
};

}  // namespace korvel::specloader
