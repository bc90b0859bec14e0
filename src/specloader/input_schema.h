// Tool input schemas: one self-contained JSON object per operation holding
// its path and query parameters and the top-level fields of its JSON request
// body as properties, plus (shared) every component schema it references.
#pragma once

#include <boost/json.hpp>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "specloader/definitions.h"
#include "specloader/document.h"
#include "specloader/fragment.h"
#include "specloader/schema_text.h"
#include "specloader/whole_body.h"
#include "util/error.h"

namespace korvel::specloader {

struct BuiltSchema {
  SchemaText input_schema;        // compact JSON object, keys in byte order at every level
  std::vector<ParamSpec> params;  // see ToolSpec::params
  // Body properties a parameter's argument shadows: argument name to
  // property name (see RequestBody::renamed).
  std::map<std::string, std::string, std::less<>> renamed_fields;
  std::string whole_body_argument;  // the argument holding the whole body; empty if none
};

// Runs the parameter pass over the path item's parameters and then the
// operation's (path, query, header and cookie ones; a header parameter
// named Accept, Content-Type or Authorization, or whose name is no header
// field name, is left out; one whose name another argument has takes the
// argument "header_<name>" or "cookie_<name>"), flattens the
// chosen body (op.json_body) into the properties (a body that is not an
// object, or one that cannot be flattened, becomes one argument holding it
// whole, see whole_body.h; the schema never has a composition keyword at its
// top level; a property whose name a parameter's argument has is offered as
// "body_<name>") and adds "definitions" for what the
// written schema references. Fails only when a fragment cannot be written.
Result<BuiltSchema> BuildToolInputSchema(const std::vector<Parameter>& path_item_params,
                                         const OperationObject& op, Definitions& defs);

// The property fragment of one (resolved) parameter: its schema text, with
// the parameter's description added when it has one and the schema (an
// object) has none. Such a rewritten schema carries its numbers as doubles.
// Without a schema: {"description":<description>,"type":"string"}.
Result<std::string> ParamSchemaJSON(const Parameter& param, FragmentWriter& writer);

}  // namespace korvel::specloader
