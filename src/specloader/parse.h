// Parsing the API description: every GET, POST, PUT, PATCH and DELETE
// operation of an OpenAPI 3 or Swagger 2.0 document (JSON or YAML) becomes a
// ToolSpec with a self-contained JSON input schema.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "specloader/schema_mend.h"
#include "specloader/security.h"
#include "specloader/slips.h"
#include "specloader/tool_spec.h"
#include "util/error.h"

namespace korvel::specloader {

// The specs of a document, by path in byte order and then by method in the
// order GET, POST, PUT, PATCH, DELETE. A slip in one piece of the document
// costs at most that piece (see DecodeDocument): an operation whose input
// schema cannot be built is skipped too. Fails as a whole only for what is
// no API description: "parse spec: %w" (neither JSON nor YAML), "normalize
// spec: %w" (non-scalar mapping keys) or "decode spec: %w" (a top level
// that is not an object, no "paths" object, a "swagger" version other than
// 2.0); empty input fails as having no "paths".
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
  // The log lines of the pieces mended or skipped, in document order (a
  // skipped operation's after those of the whole document).
  Slips slips;
  // "OpenAPI 3.1.0" or "Swagger 2.0", as the document's "openapi" or
  // "swagger" member states it; empty when it states neither as text.
  std::string version;
  bool yaml = false;  // read as YAML rather than JSON
  MendNotes mends;    // what was done to its schemas
};

// Parse, and the description's first server URL and slips; fails as Parse
// does.
Result<Description> ParseDescription(std::string_view bytes);

}  // namespace korvel::specloader
