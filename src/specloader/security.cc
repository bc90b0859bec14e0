/*
 * Reads a description's credentials in either dialect: schemes from OpenAPI 3's
 * components.securitySchemes or else Swagger 2's securityDefinitions, with Swagger's "basic"
 * turned into an http scheme, plus the document-wide requirement and each distinct requirement an
 * operation states. Requirements keep only scheme names, sorted inside each alternative, so equal
 * requirements written in different key orders compare equal. RequirementText works on the raw
 * "security" array instead and keeps scopes for display.
 */
#include "specloader/security.h"

#include <algorithm>

#include "util/json_member.h"
#include "util/text.h"

namespace korvel::specloader {
namespace {

namespace bj = boost::json;

using json::ObjectAt;
using json::StringAt;

// The token URL of an OAuth 2.0 client-credentials flow: OpenAPI 3's
// flows.clientCredentials, or Swagger 2's "application" flow.
std::string ClientCredentialsURL(const bj::object& fields) {
  if (const bj::object* flow = ObjectAt(ObjectAt(&fields, "flows"), "clientCredentials")) {
    return std::string(StringAt(flow, "tokenUrl"));
  }
  // Swagger 2 names its flow in "flow"; only "application" is client credentials, and any other
  // flow gives an empty URL.
  return std::string(StringAt(fields, "flow") == "application" ? StringAt(fields, "tokenUrl") : "");
}

SecurityScheme ReadScheme(std::string name, const bj::object& fields) {
  SecurityScheme s;
  s.name = std::move(name);
  s.type = StringAt(fields, "type");
  // The preset "basic" survives the http branch below, which puts the lower-cased "scheme" text in
  // front of it.
  if (s.type == "basic") {  // Swagger 2
    s.type = "http";
    s.http_scheme = "basic";
  }
  if (s.type == "apiKey") {
    s.in = StringAt(fields, "in");
    s.param = StringAt(fields, "name");
  }
  if (s.type == "http")
    s.http_scheme = text::AsciiLower(StringAt(fields, "scheme")) + s.http_scheme;
  if (s.type == "oauth2") s.token_url = ClientCredentialsURL(fields);
  return s;
}

// Null or a non-array gives nullopt, meaning nothing stated; entries that are not objects are
// skipped, and scopes are dropped. Example: [{"oauth":["read"],"key":[]},{}] gives
// [["key","oauth"],[]].
std::optional<SecurityRequirement> Requirement(const bj::value* security) {
  if (!security || !security->is_array()) return std::nullopt;
  SecurityRequirement out;
  for (const bj::value& alternative : security->get_array()) {
    const bj::object* names = alternative.if_object();
    if (!names) continue;
    std::vector<std::string> together;
    for (const auto& member : *names) together.emplace_back(member.key());
    std::sort(together.begin(), together.end());
    out.push_back(std::move(together));
  }
  return out;
}

void AddOperations(const bj::object* paths, Security& out) {
  if (!paths) return;
  for (const auto& path : *paths) {
    const bj::object* item = path.value().if_object();
    if (!item) continue;
    for (const auto& op : *item) {
      // Every object member of a path item is read as an operation; arrays and strings such as
      // "parameters" or "summary" are passed over.
      auto stated = op.value().is_object() ? OperationSecurity(op.value()) : std::nullopt;
      if (!stated) continue;
      auto& known = out.operation_requirements;
      // A linear search keeps each requirement once, in the order first met.
      if (std::find(known.begin(), known.end(), *stated) == known.end()) known.push_back(*stated);
    }
  }
}

}  // namespace

const SecurityScheme* Security::Find(std::string_view name) const {
  for (const SecurityScheme& s : schemes) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

Security ReadSecurity(const bj::value& root) {
  Security out;
  const bj::object* doc = root.if_object();
  const bj::object* table = ObjectAt(ObjectAt(doc, "components"), "securitySchemes");
  if (!table) table = ObjectAt(doc, "securityDefinitions");
  if (table) {
    for (const auto& member : *table) {
      if (const bj::object* fields = member.value().if_object()) {
        out.schemes.push_back(ReadScheme(std::string(member.key()), *fields));
      }
    }
  }
  // Sorted by name so that the order follows byte order, not the description's key order.
  std::sort(out.schemes.begin(), out.schemes.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  if (doc) {
    // A missing or malformed document "security" gives the empty requirement, which asks for
    // nothing.
    out.default_requirement =
        Requirement(doc->if_contains("security")).value_or(SecurityRequirement{});
  }
  AddOperations(ObjectAt(doc, "paths"), out);
  return out;
}

std::optional<SecurityRequirement> OperationSecurity(const bj::value& operation) {
  const bj::object* op = operation.if_object();
  return Requirement(op ? op->if_contains("security") : nullptr);
}

std::string RequirementText(const bj::value& security) {
  std::vector<std::string> alternatives;
  if (const bj::array* list = security.if_array()) {
    for (const bj::value& alternative : *list) {
      const bj::object* names = alternative.if_object();
      if (!names) continue;
      // One empty alternative makes the whole requirement optional, so the text is "none (no
      // credentials)" whatever other alternatives say.
      if (names->empty()) return "none (no credentials)";
      std::vector<std::string> parts;
      for (const auto& member : *names) {
        std::string part(member.key());
        std::vector<std::string> scopes;
        if (const bj::array* given = member.value().if_array()) {
          for (const bj::value& scope : *given) {
            if (scope.is_string()) scopes.emplace_back(scope.get_string());
          }
        }
        // Example: "oauth" with ["read","write"] becomes "oauth (read, write)"; non-string scopes
        // are skipped.
        for (size_t i = 0; i < scopes.size(); ++i) part += (i ? ", " : " (") + scopes[i];
        if (!scopes.empty()) part += ")";
        parts.push_back(std::move(part));
      }
      // Parts sort by their full text, which starts with the scheme name, so the output does not
      // depend on key order.
      std::sort(parts.begin(), parts.end());
      std::string joined;
      for (const std::string& p : parts) joined += (joined.empty() ? "" : " and ") + p;
      alternatives.push_back(std::move(joined));
    }
  }
  // Also reached for an empty array or a value that is not an array.
  if (alternatives.empty()) return "none (no credentials)";
  std::string out;
  for (const std::string& a : alternatives) out += (out.empty() ? "" : " or ") + a;
  return out;
}

}  // namespace korvel::specloader
