/*
 * Checks the demo API's bodies, path ids and query parameters, and writes its JSON replies.
 * ReadBody parses the body into an object and checks each member against the Field table through
 * FindField and CheckField. It checks required fields only afterwards, so an unknown or malformed
 * member is reported before a missing one. Each check stops at the first problem and returns a 400
 * ApiError with a code and a suggestion naming what would be accepted. The field accessors assume
 * a body ReadBody has passed and turn any type mismatch into nullopt.
 */
#include "request.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <vector>

#include "util/json_text.h"
#include "util/text.h"

namespace korvel::demo {

namespace {

namespace bj = boost::json;

// Wrapping in std::unexpected lets the one helper convert into any Outcome<T>.
std::unexpected<ApiError> BadRequest(std::string code, std::string message,
                                     std::string suggestion) {
  return std::unexpected(ApiError{400, std::move(code), std::move(message), std::move(suggestion)});
}

// text::Join is given std::string values, so the views are copied first.
std::string JoinViews(std::span<const std::string_view> parts) {
  std::vector<std::string> strs(parts.begin(), parts.end());
  return text::Join(strs, ", ");
}

// "a string", "a list" and so on, for messages about a wrong JSON type.
std::string KindOf(const bj::value& v) {
  // The default branch covers every numeric kind: int64, uint64 and double.
  switch (v.kind()) {
    case bj::kind::string:
      return "a string";
    case bj::kind::bool_:
      return "a boolean";
    case bj::kind::array:
      return "a list";
    case bj::kind::object:
      return "an object";
    case bj::kind::null:
      return "null";
    default:
      return "a number";
  }
}

// A whole JSON number as int64. Clients that hold every number as a double
// send 3 as 3.0 at heart, so integral doubles within 2^53 are accepted.
std::optional<int64_t> AsInteger(const bj::value& v) {
  // 9007199254740992.0 is 2^53, beyond which doubles no longer hold every integer. Thus 3.0 gives
  // 3, while 3.5, NaN and infinity give nullopt.
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64() && v.get_uint64() <= uint64_t{INT64_MAX}) {
    return static_cast<int64_t>(v.get_uint64());
  }
  if (v.is_double()) {
    double d = v.get_double();
    if (std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0) return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

// from_chars rejects a leading '+' or space, and the end check rejects trailing text. So "12a" and
// " 7" fail, while "-4" parses and out-of-range input fails through ec.
std::optional<int64_t> ParseInteger(std::string_view s) {
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return n;
}

// An integer field goes through AsInteger, so 2.5 is refused; the default minimum of minus
// infinity means no lower bound. For example, minimum 0 and value -1 give "must be at least 0, got
// -1."
std::optional<ApiError> CheckNumber(const Field& f, const bj::value& v) {
  std::optional<double> d;
  if (f.kind == Kind::kInteger) {
    if (auto n = AsInteger(v)) d = static_cast<double>(*n);
  } else if (v.is_number()) {
    d = v.to_number<double>();
  }
  std::string name(f.name);
  if (!d) {
    std::string want = f.kind == Kind::kInteger ? "an integer" : "a number";
    std::string example = f.kind == Kind::kInteger ? "3" : "9.5";
    return ApiError{400, "INVALID_FIELD",
                    "Field \"" + name + "\" must be " + want + ", got " + KindOf(v) + ".",
                    "Send " + name + " as a JSON number, for example " + example + "."};
  }
  if (*d < f.minimum) {
    std::string min = json::FormatNumber(f.minimum);
    return ApiError{
        400, "INVALID_FIELD",
        "Field \"" + name + "\" must be at least " + min + ", got " + json::FormatNumber(*d) + ".",
        "Send a value of " + min + " or more."};
  }
  return std::nullopt;
}

// Without an enum, whitespace-only text counts as empty. With one, the match is exact and
// case-sensitive, so "Fantasy" is rejected when only "fantasy" is allowed.
std::optional<ApiError> CheckString(const Field& f, const bj::value& v) {
  std::string name(f.name);
  if (!v.is_string()) {
    return ApiError{400, "INVALID_FIELD",
                    "Field \"" + name + "\" must be a string, got " + KindOf(v) + ".",
                    "Send " + name + " as JSON text in double quotes."};
  }
  std::string_view s = v.get_string();
  if (f.allowed.empty()) {
    if (!text::TrimSpace(s).empty()) return std::nullopt;
    return ApiError{400, "INVALID_FIELD", "Field \"" + name + "\" must not be empty.",
                    "Send a non-empty " + name + "."};
  }
  for (std::string_view a : f.allowed) {
    if (a == s) return std::nullopt;
  }
  return ApiError{
      400, "INVALID_FIELD",
      "Field \"" + name + "\" has the value " + text::Quote(s) + ", which is not allowed.",
      "Use one of: " + JoinViews(f.allowed) + "."};
}

// Both kInteger and kNumber are handled by CheckNumber.
std::optional<ApiError> CheckField(const Field& f, const bj::value& v) {
  return f.kind == Kind::kString ? CheckString(f, v) : CheckNumber(f, v);
}

const Field* FindField(std::span<const Field> fields, std::string_view name) {
  for (const Field& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

Outcome<bj::object> ParseObject(const std::string& body) {
  // A whitespace-only body reads as {}, so endpoints with no required fields accept an empty
  // request.
  if (text::TrimSpace(body).empty()) return bj::object();
  auto parsed = json::Parse(body);
  if (!parsed) {
    return BadRequest("INVALID_JSON",
                      "Request body is not valid JSON: " + parsed.error().message() + ".",
                      "Send the fields as one JSON object.");
  }
  if (!parsed->is_object()) {
    return BadRequest("INVALID_JSON",
                      "Request body must be a JSON object, got " + KindOf(*parsed) + ".",
                      "Send the fields as one JSON object.");
  }
  return std::move(parsed->get_object());
}

}  // namespace

// known and required are sorted only for the suggestion text, so the listed names come out
// alphabetical whatever the table order.
Outcome<bj::object> ReadBody(const httplib::Request& req, std::span<const Field> fields) {
  auto body = ParseObject(req.body);
  if (!body) return body;
  std::vector<std::string_view> known, required;
  for (const Field& f : fields) {
    known.push_back(f.name);
    if (f.required) required.push_back(f.name);
  }
  std::sort(known.begin(), known.end());
  std::sort(required.begin(), required.end());
  for (const auto& [key, value] : *body) {
    const Field* f = FindField(fields, key);
    if (!f) {
      return BadRequest("UNKNOWN_FIELD", "Unknown field " + text::Quote(key) + ".",
                        "Known fields: " + JoinViews(known) + ".");
    }
    // A null value skips the type check; if the field is required, the loop below then reports it
    // as missing.
    if (value.is_null()) continue;
    if (auto err = CheckField(*f, value)) return std::unexpected(*err);
  }
  for (std::string_view name : required) {
    auto it = body->find(name);
    if (it == body->end() || it->value().is_null()) {
      return BadRequest("MISSING_FIELD", "Missing required field \"" + std::string(name) + "\".",
                        "Required fields: " + JoinViews(required) + ".");
    }
  }
  return body;
}

std::optional<std::string> StringField(const bj::object& body, std::string_view name) {
  auto it = body.find(name);
  if (it == body.end() || !it->value().is_string()) return std::nullopt;
  return std::string(it->value().get_string());
}

// Null and non-integral values both come back as nullopt through AsInteger.
std::optional<int64_t> IntegerField(const bj::object& body, std::string_view name) {
  auto it = body.find(name);
  if (it == body.end()) return std::nullopt;
  return AsInteger(it->value());
}

std::optional<double> NumberField(const bj::object& body, std::string_view name) {
  auto it = body.find(name);
  if (it == body.end() || !it->value().is_number()) return std::nullopt;
  return it->value().to_number<double>();
}

// Zero and negatives are rejected. what must be non-empty, because its first letter is
// capitalised, so "book" gives "Book id must be…".
Outcome<int64_t> ParseId(std::string_view segment, std::string_view what, std::string_view lister) {
  auto id = ParseInteger(segment);
  if (id && *id > 0) return *id;
  std::string kind(what);
  kind[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(kind[0])));
  return BadRequest("INVALID_ID",
                    kind + " id must be a positive integer, got " + text::Quote(segment) + ".",
                    "Use the numeric id that " + std::string(lister) + " shows.");
}

// A parameter that is present but empty is an error, not the fallback. With min 1 and max 100,
// limit=0 is reported as needing a value "from 1 to 100".
Outcome<int64_t> QueryInteger(const httplib::Request& req, const std::string& name,
                              int64_t fallback, int64_t min, int64_t max) {
  if (!req.has_param(name)) return fallback;
  std::string raw = req.get_param_value(name);
  auto n = ParseInteger(raw);
  if (n && *n >= min && *n <= max) return *n;
  std::string range = std::to_string(min) + " to " + std::to_string(max);
  return BadRequest("INVALID_QUERY",
                    "Query parameter " + name + " must be an integer from " + range + ", got " +
                        text::Quote(raw) + ".",
                    "Send a whole number from " + range + ", or leave " + name + " out.");
}

// An empty result means absent, so callers can read it as no filter. The match is case-sensitive,
// and an empty value that is present is rejected.
Outcome<std::string> QueryEnum(const httplib::Request& req, const std::string& name,
                               std::span<const std::string_view> allowed) {
  if (!req.has_param(name)) return std::string();
  std::string raw = req.get_param_value(name);
  for (std::string_view a : allowed) {
    if (a == raw) return raw;
  }
  return BadRequest(
      "INVALID_QUERY",
      "Query parameter " + name + " has the value " + text::Quote(raw) + ", which is not allowed.",
      "Use one of: " + JoinViews(allowed) + ".");
}

void ReplyJSON(httplib::Response& res, int status, const bj::value& v) {
  res.status = status;
  auto body = json::Write(v);
  // If serialising fails, the body is the JSON literal null.
  res.set_content(body ? *body : "null", "application/json");
}

std::string ErrorBody(const ApiError& error) {
  bj::object body{{"code", error.code}, {"message", error.message}};
  // The suggestion member is left out when empty; if writing the object fails, "{}" is sent
  // instead.
  if (!error.suggestion.empty()) body["suggestion"] = error.suggestion;
  auto text = json::Write(body);
  return text ? *text : "{}";
}

void ReplyError(httplib::Response& res, const ApiError& error) {
  res.status = error.status;
  res.set_content(ErrorBody(error), "application/json");
}

}  // namespace korvel::demo
