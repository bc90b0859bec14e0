// Writing an operation's arguments into its request URL: path parameters
// substituted into the template, query parameters encoded in name order.
// Argument values may come from an agent, so every byte that could change
// the shape of the URL is escaped.
#pragma once

#include <boost/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace korvel::dispatcher {

// s escaped as one path segment: ASCII letters, digits and - . _ ~ $ & + : =
// @ stay; every other byte becomes %XX (upper-case hex).
std::string EscapePathSegment(std::string_view s);

// s escaped as a query name or value: ASCII letters, digits and - . _ ~ stay;
// a space becomes "+"; every other byte becomes %XX.
std::string EscapeQueryComponent(std::string_view s);

// The text that stands for a path argument, escaped. A list becomes its
// elements' texts, each escaped, joined by "," (null elements skipped); an
// object, or a list or object inside a list, is its compact JSON text. A
// result of "." or ".." is written %2E or %2E%2E, so that an argument can
// never form a dot segment that would move the request to another path.
std::string PathArgumentText(const boost::json::value& v);

// path (tmpl with its placeholders substituted) with each "." or ".."
// segment that tmpl does not hold at the same place written %2E or %2E%2E:
// such a segment was completed by an argument, even an empty one
// ("{name}.{ext}" with both empty gives ".").
std::string EscapeNewDotSegments(std::string_view tmpl, const std::string& path);

// Replaces every "{name}" in tmpl by the argument's path text, for each name
// in order. A "." or ".." segment that the arguments complete with the
// template's text around them ("{name}.{ext}" with both empty) is written
// %2E or %2E%2E; the template's own dot segments stay. Fails with "missing
// required path parameter %q" for the first name whose argument is absent,
// null or has an empty text ("", [], [null]).
Result<std::string> SubstitutePath(std::string_view tmpl, const boost::json::object& args,
                                   const std::vector<std::string>& names);

// The encoded query string (without "?") of the named arguments that are
// present; empty when there is none. Null arguments are left out; a list
// adds the name once per element in order (null elements skipped). Pairs are
// ordered by name in ascending byte order, elements of one name keeping
// their order. A name listed twice counts once.
std::string EncodeQuery(const boost::json::object& args, const std::vector<std::string>& names);

}  // namespace korvel::dispatcher
