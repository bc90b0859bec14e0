// What the description says about credentials: its security schemes, the
// requirement that holds for every operation by default, and the operations
// that state their own.
#pragma once

#include <boost/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::specloader {

struct SecurityScheme {
  std::string name;         // its key in the description
  std::string type;         // "apiKey", "http", "oauth2", "openIdConnect", ...
  std::string in;           // apiKey: "header", "query" or "cookie"
  std::string param;        // apiKey: the field's name
  std::string http_scheme;  // http: "bearer", "basic", ..., lower-cased
  std::string token_url;    // oauth2: the client-credentials flow's tokenUrl; empty when none

  bool operator==(const SecurityScheme&) const = default;
};

// A security requirement: its alternatives, each the names of the schemes
// it needs together. An empty alternative needs no credential at all; an
// empty requirement (no alternative) asks for nothing either.
using SecurityRequirement = std::vector<std::vector<std::string>>;

struct Security {
  std::vector<SecurityScheme> schemes;  // by name, in byte order
  SecurityRequirement default_requirement;
  // The requirements that operations state for themselves, each once.
  std::vector<SecurityRequirement> operation_requirements;

  // The scheme of that name; null when there is none.
  const SecurityScheme* Find(std::string_view name) const;
  bool operator==(const Security&) const = default;
};

// Reads the schemes (OpenAPI 3's components.securitySchemes or Swagger 2's
// securityDefinitions), the document's "security" and every operation's.
// Entries of the wrong JSON kind are skipped: a description's security
// never makes it fail to load.
Security ReadSecurity(const boost::json::value& root);

// The "security" an operation object states; nullopt when it states none.
std::optional<SecurityRequirement> OperationSecurity(const boost::json::value& operation);

// A requirement as the agent reads it: alternatives joined with " or ", the
// schemes of one with " and ", the scopes after a scheme in brackets;
// "none (no credentials)" when an alternative needs nothing.
std::string RequirementText(const boost::json::value& security);

}  // namespace korvel::specloader
