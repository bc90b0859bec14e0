// Request bodies that are not objects (a list, a text): such a body cannot
// be spread into arguments, so one argument holds all of it.
#pragma once

#include <boost/json.hpp>
#include <string>
#include <string_view>

#include "specloader/definitions.h"

namespace korvel::specloader {

// Whether schema, after following "$ref"s to component schemas through defs
// (at most kMaxFlattenDepth hops), declares a "type" other than "object" (or
// a list of types without "object", as a nullable list's ["array","null"]),
// or has "items" and no "type". A schema that says neither (an object, a
// "oneOf", a dangling reference) is not: its properties become arguments
// when they flatten, and it is held whole otherwise.
bool IsNonObjectBody(const boost::json::value& schema, const Definitions& defs);

// The name of the argument that holds a whole body: "body", or
// "requestBody" when a parameter already has the name "body".
std::string WholeBodyName(bool body_taken);

}  // namespace korvel::specloader
