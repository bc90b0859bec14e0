// Tool input schemas in the JSON Schema that every model API and strict
// validator takes: OpenAPI's own keywords, keywords no vocabulary defines and
// keywords a schema's type does not take are gone. Native tools list their
// schemas this way; describeOperation shows them as the description wrote them.
#pragma once

#include <boost/json.hpp>

namespace korvel::specloader {

// Rewrites schema, a whole input schema with its "definitions", in place.
// In every schema object:
// - "example" becomes "examples": [example] (an "examples" list already
//   there wins);
// - a keyword JSON Schema 2020-12 does not define ("x-*", "discriminator",
//   "xml", "externalDocs", "nullable", ...) is removed, and so is a
//   "format" other than those of JSON Schema and OpenAPI;
// - an escape in a "pattern" that regular expressions in Unicode mode refuse
//   ("\:", "\-" outside a class) becomes the character it stands for;
// - a name listed in "required" and missing from "properties" is added to
//   them as {}, which accepts any value, as before;
// - a schema without a type, itself or around it (the schema whose allOf,
//   anyOf, oneOf, not, if, then or else it is), that uses the keywords of one
//   type ("properties", "items", "minLength", ...) is given that type; an
//   object's keywords win over an array's, a string's and a number's;
// - a keyword its type does not take ("uniqueItems" on a string) is removed,
//   and so is a type the schema around it excludes.
// Values ("enum", "const", "default", "examples") are left as they are.
void MakePortable(boost::json::value& schema);

}  // namespace korvel::specloader
