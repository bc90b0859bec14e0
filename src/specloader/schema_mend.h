// Mending a description's schemas before they are decoded, so that every
// tool input schema built from them is valid JSON Schema 2020-12: OpenAPI 3.0
// and draft 4 keywords take their 2020-12 forms, and each reference either
// resolves inside the input schema that copies it or is dropped.
#pragma once

#include <boost/json.hpp>
#include <cstddef>
#include <string>
#include <vector>

namespace korvel::specloader {

// A schema that a reference to some other place of the document than the
// component schemas reaches, under the name its references now use.
struct ExtraDefinition {
  std::string name;                  // [A-Za-z0-9_.-]+, no component schema's name
  const boost::json::value* schema;  // a node of the mended tree
};

// What MendSchemas changed, for the operator to see.
struct MendNotes {
  // Schema objects whose keywords were rewritten or dropped.
  size_t keywords_mended = 0;
  // The reference texts that name no schema of the document (another
  // document, a place that does not exist), each once, in byte order: they
  // were removed.
  std::vector<std::string> refs_removed;
};

// Mends, in place, every schema of root that an operation's input reads
// (parameter schemas, request body schemas of every media type, inline or
// under components.requestBodies) and every schema their references reach,
// component schemas included (those that no input reaches stay as they
// are): each schema object gets the keyword
// rewrites of MendKeywords, and its "$ref":
// - to a component schema (also in the "#/definitions/" form), stays as it is;
// - to another schema of the document, as a JSON pointer ("~0", "~1" and
//   percent escapes decoded), is rewritten to "#/components/schemas/" and a
//   name of [A-Za-z0-9_.-] that no component schema has, returned among the
//   extra definitions;
// - to anything else (an external document, a place that does not exist or
//   holds no schema), is removed, so {"$ref": ...} alone becomes {}, which
//   accepts anything.
// Schemas that need none of this are not touched, so their text is
// unchanged. Never fails. notes, when given, receives what was mended.
std::vector<ExtraDefinition> MendSchemas(boost::json::value& root, MendNotes* notes = nullptr);

}  // namespace korvel::specloader
