// Reading and checking the demo API's requests and writing its replies: JSON
// bodies are checked against a small table of fields, ids and query values
// are parsed strictly, and every failure is answered with the structured
// error body {"code", "message", "suggestion"}.
#pragma once

#include <httplib.h>

#include <boost/json.hpp>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "store.h"

namespace korvel::demo {

enum class Kind { kString, kInteger, kNumber };

// One member of a JSON request body.
struct Field {
  std::string_view name;
  Kind kind = Kind::kString;
  bool required = false;
  // Smallest value allowed for kInteger and kNumber.
  double minimum = -std::numeric_limits<double>::infinity();
  // For kString: the values allowed (an enum); empty allows any non-empty text.
  std::span<const std::string_view> allowed;
};

// The request body as a JSON object whose members all pass fields. An empty
// body reads as {}; a member whose value is null counts as absent. Fails with
// 400 and the code INVALID_JSON (not a JSON object), UNKNOWN_FIELD (a member
// that no field names), MISSING_FIELD (a required field absent) or
// INVALID_FIELD (wrong JSON type, a value outside the enum, below the
// minimum, or an empty text).
Outcome<boost::json::object> ReadBody(const httplib::Request& req, std::span<const Field> fields);

// Members of a body that ReadBody accepted; nullopt when absent or null.
std::optional<std::string> StringField(const boost::json::object& body, std::string_view name);
std::optional<int64_t> IntegerField(const boost::json::object& body, std::string_view name);
std::optional<double> NumberField(const boost::json::object& body, std::string_view name);

// A path segment as a positive id. Fails with 400 INVALID_ID; what names the
// kind of id ("book") and lister the operation that shows valid ones.
Outcome<int64_t> ParseId(std::string_view segment, std::string_view what, std::string_view lister);

// The query parameter name as an integer in [min, max], or fallback when it
// is absent. Fails with 400 INVALID_QUERY.
Outcome<int64_t> QueryInteger(const httplib::Request& req, const std::string& name,
                              int64_t fallback, int64_t min, int64_t max);
// The query parameter name, which must be one of allowed; empty when absent.
// Fails with 400 INVALID_QUERY.
Outcome<std::string> QueryEnum(const httplib::Request& req, const std::string& name,
                               std::span<const std::string_view> allowed);

// Sends v as the JSON body with the given status.
void ReplyJSON(httplib::Response& res, int status, const boost::json::value& v);
// Sends the structured error body with the error's status.
void ReplyError(httplib::Response& res, const ApiError& error);
// The structured error body of error as JSON text.
std::string ErrorBody(const ApiError& error);

}  // namespace korvel::demo
