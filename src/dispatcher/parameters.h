// Writing an operation's parameters into its request as the description
// declares them: path parameters into the path template, query parameters
// into the query string, header parameters as header fields and cookie
// parameters as one Cookie field, each in its OpenAPI style (simple, label,
// matrix, form, spaceDelimited, pipeDelimited, deepObject, Swagger 2.0's
// tab-delimited lists) with its explode. Argument values may come from an
// agent, so every byte that could change the shape of the URL or of a
// header field is escaped or refused.
#pragma once

#include <boost/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "specloader/tool_spec.h"
#include "util/error.h"
#include "util/headers.h"

namespace korvel::dispatcher {

struct ParameterParts {
  std::string path;   // the template with every path parameter substituted
  std::string query;  // encoded, without "?"; empty when there is none
  Headers headers;    // the header parameters, then one Cookie field if any
};

// The parts params make of args (by each parameter's argument name); absent
// and null arguments are left out, as are null list elements and null
// object members. Query pairs are ordered by parameter name (ascending
// bytes), each parameter's own pairs in their order; a parameter declared
// twice counts once. A deepObject value goes in bracket form whatever its
// shape (name[key][0]=a; a list as name[0]=a, a scalar as name=value).
// Fails, sending nothing, with:
// - "missing required path parameter %q" when a path parameter's argument
//   is absent, null or has an empty text ("", [], [null]);
// - "parameter %q: style %s cannot be used in a %s" for a style its
//   location does not have;
// - "parameter %q: a list or object inside a list or object cannot be sent
//   in style %s";
// - "parameter %q: a header or cookie value cannot hold a line break or a
//   control character".
// "path", "query", "header" or "cookie".
const char* LocationName(specloader::ParamIn in);

// Whether SerializeParameters writes a parameter of location in in style
// (path: simple, label, matrix; query: form, spaceDelimited, pipeDelimited,
// tabDelimited, deepObject; header: simple; cookie: form).
bool StyleFits(specloader::ParamIn in, std::string_view style);

Result<ParameterParts> SerializeParameters(std::string_view path_template,
                                           const boost::json::object& args,
                                           const std::vector<specloader::ParamSpec>& params);

}  // namespace korvel::dispatcher
