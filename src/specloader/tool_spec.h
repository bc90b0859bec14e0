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

// Where a parameter goes in the request.
enum class ParamIn { kPath, kQuery, kHeader, kCookie };

// One parameter as the request carries it: OpenAPI's serialization, with
// the defaults of its location filled in.
struct ParamSpec {
  std::string name;      // as the API names it
  std::string argument;  // the tool argument holding it: name, unless another argument has that
  ParamIn in = ParamIn::kQuery;
  // "simple", "label", "matrix", "form", "spaceDelimited", "pipeDelimited",
  // "deepObject", or "tabDelimited" (Swagger 2.0's "tsv"); as declared, or
  // the location's default (simple for path and header, form for query and
  // cookie).
  std::string style;
  bool explode = false;  // as declared; the default is true for form only
  bool allow_reserved = false;
  // Declared with "content" of that media type: the value is sent as its
  // compact JSON text (when the type is JSON) or as text.
  std::string content_type;
  bool required = false;
  bool operator==(const ParamSpec&) const = default;
};

struct ToolSpec {
  std::string name;    // operationId, or method_path (not unique)
  std::string method;  // GET, POST, PUT, PATCH or DELETE
  std::string path;    // the path template as written, {placeholders} included
  // Every parameter the request carries, in declaration order (the path
  // item's, then the operation's, which replace those of the same name and
  // location).
  std::vector<ParamSpec> params;
  std::vector<std::string> tags;  // document order; empty when absent
  std::string description;        // summary and description combined
  std::string summary;            // the summary alone; empty when absent
  HintOverrides hints;            // from "x-mcp-annotations"
  // Compact JSON object text, keys in byte order. It refers to the schemas
  // of its own "definitions" as kDefinitionsPrefix followed by the name;
  // those are shared with the other operations of the same load.
  SchemaText input_schema;
  RequestBody body;  // how the arguments that are not parameters are sent
  // The operation's own security requirement, as RequirementText writes it,
  // when it differs from the description's default; empty otherwise.
  std::string security;
};

// The names of params in location in, in their order.
inline std::vector<std::string> ParamNames(const std::vector<ParamSpec>& params, ParamIn in) {
  std::vector<std::string> out;
  for (const ParamSpec& p : params) {
    if (p.in == in) out.push_back(p.name);
  }
  return out;
}

// Parameters that declare only their names, with their locations'
// defaults: path ones in style simple, then query ones in style form,
// exploded.
inline std::vector<ParamSpec> PlainParams(const std::vector<std::string>& path,
                                          const std::vector<std::string>& query) {
  std::vector<ParamSpec> out;
  for (const std::string& name : path) {
    ParamSpec p;
    p.name = p.argument = name;
    p.in = ParamIn::kPath;
    p.style = "simple";
    p.required = true;
    out.push_back(std::move(p));
  }
  for (const std::string& name : query) {
    ParamSpec p;
    p.name = p.argument = name;
    p.style = "form";
    p.explode = true;
    out.push_back(std::move(p));
  }
  return out;
}

// What one fetch of the API description gives.
struct LoadedDescription {
  std::vector<ToolSpec> specs;  // in extraction order
  std::string raw;              // the document bytes exactly as received
};

}  // namespace korvel::specloader
