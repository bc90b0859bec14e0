// Swagger 2.0 descriptions: a pre-pass that rewrites such a document tree,
// in place, into the OpenAPI 3 shape that the decoder reads, so that the
// rest of loading knows a single model. OpenAPI 3 documents skip it.
#pragma once

#include <boost/json.hpp>

#include "util/error.h"

namespace korvel::specloader {

// Whether root is an object with a "swagger" key and no "openapi" key (a
// key holding JSON null counts as absent): a document for ConvertSwagger2.
// One lookup or two, whatever the document.
bool IsSwagger(const boost::json::value& root);

// Rewrites a Swagger 2.0 document (IsSwagger) into OpenAPI 3 form:
// - "definitions", "parameters" and "responses" move under "components"
//   ("schemas", "parameters", "responses"), and every "$ref" to them
//   ("#/definitions/Pet", ...) names their new place;
// - "host", "basePath" and "schemes" become the one "servers" entry (a
//   host-less document gets its base path as a relative URL; a document
//   without schemes, "//" and the host: the description's own scheme);
// - parameters take their type keywords as a "schema" (swagger2_parameters.h),
//   and an operation's "body" or "formData" parameters, its own or its path
//   item's, become its "requestBody" and leave the parameter lists.
// Parts of the wrong JSON kind are left for the decoder to report. Fails,
// changing nothing, when "swagger" is not "2.0" (a YAML 2.0 number counts):
// "swagger: unsupported version %s; expected \"2.0\" or an \"openapi\"
// document", with the value as JSON.
Result<void> ConvertSwagger2(boost::json::value& root);

}  // namespace korvel::specloader
