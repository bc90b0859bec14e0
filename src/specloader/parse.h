// Parsing the API description: every GET, POST, PUT, PATCH and DELETE
// operation of an OpenAPI 3 or Swagger 2.0 document (JSON or YAML) becomes a
// ToolSpec with a self-contained JSON input schema.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "specloader/security.h"
#include "specloader/tool_spec.h"
#include "util/error.h"

namespace korvel::specloader {

// The specs of a document, by path in byte order and then by method in the
// order GET, POST, PUT, PATCH, DELETE. Empty input, or a document without
// "paths", gives an empty list. Fails as a whole, never with a partial list:
// "parse spec: %w" (neither JSON nor YAML), "normalize spec: %w" (NaN or
// infinite numbers, non-scalar mapping keys), "decode spec: %w" (a field of
// the wrong JSON kind, a top level that is not an object, a "swagger"
// version other than 2.0) or "build schema for %s %s: %w" (method, path).
//
// Schema fragments are written in one canonical form: compact, object keys
// in ascending byte order at every depth, <, > and & escaped as \u003c,
// \u003e and \u0026, integers in decimal and other numbers in the shortest
// ECMAScript form (1.0 reads back as 1, 1e21 as 1e+21).
Result<std::vector<ToolSpec>> Parse(std::string_view bytes);

// What a description holds for korvel-mcp: its operations and the API's
// address it states.
struct Description {
  std::vector<ToolSpec> specs;
  std::string server_url;  // FirstServerURL; empty when none
  Security security;       // its security schemes and requirements
};

// Parse, and the description's first server URL; fails as Parse does.
Result<Description> ParseDescription(std::string_view bytes);

}  // namespace korvel::specloader
