// Same-document references ("#/paths/~1pets/get/parameters/0"): reading the
// JSON pointer of a "$ref" and walking it in the document tree, and putting
// in place of each parameter and request body that is only a reference a
// copy of what it names, wherever in the document that is.
#pragma once

#include <boost/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::specloader {

// The reference tokens of a same-document reference ("#/a/b"), percent,
// "~0" and "~1" escapes decoded; nullopt for any other form, the document
// root "#" included.
std::optional<std::vector<std::string>> PointerTokens(std::string_view ref);

// The node the tokens name below at; null when there is none. Array
// indexes are decimal digits without a leading zero.
boost::json::value* Walk(boost::json::value* at, const std::vector<std::string>& tokens);

// Replaces every parameter (of path items and operations) and every
// operation's request body that is a same-document "$ref" with a copy of
// the object it names, following references to references up to 8 deep.
// One that names nothing, an external document or a cycle is left as it
// is, and later reads as a reference that resolves to nothing. Swagger 2.0
// documents are converted first. Never fails.
void InlineParameterReferences(boost::json::value& root);

}  // namespace korvel::specloader
