// Swagger 2.0 parameters in OpenAPI 3 form: a parameter's type keywords
// gathered into its "schema", and an operation's "body" or "formData"
// parameters turned into its request body.
#pragma once

#include <boost/json.hpp>
#include <vector>

namespace korvel::specloader {

// Moves the type keywords of p ("type", "format", "items", "enum",
// "default", the bounds, ...) into a new "schema", a "file" type as a binary
// string, and for a query list its "collectionFormat" into "style" and
// "explode". A parameter with a "$ref" or a "schema" already, or without
// any type keyword, is left as it is.
void ConvertParameter(boost::json::object& p);

// Whether p is an "in": "body" or "in": "formData" parameter, which OpenAPI 3
// declares as a request body rather than as a parameter.
bool IsBodyParameter(const boost::json::object& p);

// The parameters of one operation that make its request body, added path
// item's first and then the operation's own. Views of the document tree,
// which must outlive it.
struct BodyParameters {
  const boost::json::object* body = nullptr;     // the last "body" parameter
  std::vector<const boost::json::object*> form;  // "formData", one per name

  // Records p when it is a body or form parameter; a form parameter of a
  // name seen before takes that one's place.
  void Add(const boost::json::object& p);
};

// The OpenAPI 3 request body of params, in sp: a "body" parameter's schema
// as "application/json" content; else the form parameters as the
// properties of an object schema, sent as "multipart/form-data" when one of
// them is a file or consumes (a list of media types, null when the document
// states none) names multipart and not URL-encoded forms, otherwise as
// "application/x-www-form-urlencoded", with each list field's
// "collectionFormat" as its encoding. Null when params holds neither kind.
boost::json::value RequestBodyOf(const BodyParameters& params, const boost::json::value* consumes,
                                 boost::json::storage_ptr sp);

}  // namespace korvel::specloader
