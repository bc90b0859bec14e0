// What the description asks for that no setting provides: one log line per
// security scheme, naming the setting that would provide it.
#pragma once

#include <string>
#include <vector>

#include "config/config.h"
#include "specloader/security.h"

namespace korvel::auth {

// Where KORVEL_API_KEY goes: the apiKey scheme it is placed by.
struct KeyPlace {
  std::string scheme;  // the scheme's name
  std::string in;      // "header", "query" or "cookie"
  std::string param;   // the field's name
};

// The scheme KORVEL_API_KEY is placed by: the one KORVEL_API_KEY_SCHEME
// names, or the only apiKey scheme. problem receives a log line when the
// key is set but cannot be placed.
std::optional<KeyPlace> PlaceKey(const config::Config& cfg, const specloader::Security& security,
                                 std::string* problem);

// The log lines ("auth: the description asks for ...; set KORVEL_...") for
// the schemes that some requirement of the description needs and that no
// setting covers, by scheme name. A requirement one of whose alternatives
// is covered, or needs nothing, asks for nothing.
std::vector<std::string> UncoveredSchemes(const config::Config& cfg,
                                          const specloader::Security& security,
                                          const std::optional<KeyPlace>& key);

// One security scheme of the description, as `korvel-mcp check` tells it.
struct SchemeNeed {
  std::string name;  // its key in the description
  std::string type;  // "apiKey", "http", ...
  std::string what;  // what it asks for: "a bearer token", ...
  // The setting that provides it: "KORVEL_API_TOKEN", ...; empty for a kind
  // korvel-mcp does not send.
  std::string setting;
  // The setting that provides it as configured ("KORVEL_API_HEADERS", ...);
  // empty when none does.
  std::string covered_by;
  bool required = false;  // some requirement of the description names it
  // A requirement that names it is met by no alternative: the scheme is
  // among the lines of UncoveredSchemes.
  bool wanted = false;
};

// Every scheme of security, in its order (by name), with what it asks for
// and whether the settings of cfg (and the placed key) provide it.
std::vector<SchemeNeed> SchemeNeeds(const config::Config& cfg, const specloader::Security& security,
                                    const std::optional<KeyPlace>& key);

}  // namespace korvel::auth
