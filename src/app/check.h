// `korvel-mcp check`: reads the API description with the server's own
// settings and fetch path, sends nothing to the API, starts no server, and
// tells the operator what loading made of it, a line per item.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/wiring.h"
#include "auth/scheme_notes.h"
#include "catalog/operation_names.h"
#include "config/config.h"
#include "specloader/schema_mend.h"
#include "specloader/slips.h"

namespace korvel::app {

// An operation whose tool takes another name than the operation's own.
struct CheckAlias {
  std::string alias;
  std::string name;
  std::string why;
};

// A note on one operation.
struct CheckNote {
  std::string method;
  std::string path;
  std::string what;
};

// What one reading of the description gave.
struct CheckReport {
  std::string read_from;  // the location, passwords shown as "***"
  // Why the description was not read or cannot be used; empty when it was.
  std::string error;
  std::string format;                  // "JSON" or "YAML"
  std::string version;                 // "OpenAPI 3.0.3", "Swagger 2.0"; empty when unstated
  std::string api_base;                // where operation requests would go
  bool base_from_description = false;  // the description's servers say so
  size_t operations = 0;               // those offered: with a filter, those it keeps
  // The settings of the filter (KORVEL_INCLUDE, KORVEL_EXCLUDE,
  // KORVEL_READ_ONLY=1) when one is set; empty when none is.
  std::string filters;
  size_t described = 0;                      // the operations of the description
  std::vector<std::string> unmatched_rules;  // the warnings of rules that match nothing
  std::string categories_from;               // "tags", "paths", ... and why
  std::vector<std::pair<std::string, size_t>> categories;  // name and size, ascending
  specloader::Slips slips;
  std::vector<catalog::Renamed> renamed;  // the operations given derived names
  std::vector<CheckAlias> aliases;        // by alias
  // Input schemas that refer to definitions, and whether the tools inline
  // them (KORVEL_SCHEMA_REFS=inline); of those inlined, the ones in which a
  // reference was cut (recursive, or the schema too large).
  size_t with_references = 0;
  bool inline_refs = false;
  std::vector<CheckNote> references_cut;
  specloader::MendNotes mends;            // keywords mended and references removed
  std::vector<CheckNote> whole_bodies;    // bodies offered as one argument
  std::vector<CheckNote> renamed_fields;  // body fields offered under another argument
  std::vector<CheckNote> unexpressed;     // parameters no request can carry as declared
  std::string key_problem;  // why KORVEL_API_KEY is not sent; empty when it is or is unset
  std::vector<auth::SchemeNeed> schemes;
};

// Reads the description as the server does for cfg, through clients.
CheckReport BuildCheckReport(const config::Config& cfg, FetchClients clients);

// The report as text: counts first, then a line per item.
std::string CheckText(const CheckReport& report);

// The report as one JSON object, pretty-printed.
std::string CheckJSON(const CheckReport& report);

// 0 when operations loaded, 1 when none did.
int CheckExitStatus(const CheckReport& report);

}  // namespace korvel::app
