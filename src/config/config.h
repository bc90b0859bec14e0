// The configuration, from environment variables (the MCP client's `env`
// block): where the upstream API and its description are, and the
// credentials that go with its requests. There is no command line and no
// config file. With only KORVEL_API_URL (or nothing) set, korvel-mcp reads
// BASE/openapi.json and sends no header of the user's.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "config/operation_rules.h"
#include "util/error.h"
#include "util/headers.h"

namespace korvel::config {

// Plain HTTP on the loopback host, port 8788.
inline constexpr char kDefaultAPIBaseURL[] = "http://127.0.0.1:8788";

// The default size limits: a response body, a description, an input line.
inline constexpr std::size_t kDefaultMaxResponseBytes = std::size_t{16} << 20;
inline constexpr std::size_t kDefaultMaxDescriptionBytes = std::size_t{64} << 20;
inline constexpr std::size_t kDefaultMaxLineBytes = std::size_t{16} << 20;
// The default result budget (about 15,000 tokens) and its bounds.
inline constexpr std::size_t kDefaultMaxResultBytes = 60000;
inline constexpr std::size_t kMinResultBytes = 1024;
inline constexpr std::size_t kMaxResultBytes = std::size_t{16} << 20;

// Query fields in the order configured: name and value, not yet encoded.
using QueryFields = std::vector<std::pair<std::string, std::string>>;
// Forwarded fields: the MCP request's field name and the upstream one.
using ForwardedFields = std::vector<std::pair<std::string, std::string>>;

// KORVEL_CALL_LOG: which operation calls get a log line: none, all, or
// those of methods other than GET and HEAD.
enum class CallLog { kOff, kCalls, kWrites };

// KORVEL_RETRIES unset: how many times a 429 or 503 answer to an idempotent
// request is retried.
inline constexpr int kDefaultRetries = 2;
inline constexpr int kMaxRetries = 10;

// KORVEL_CATEGORIES: where operations' categories come from. kAuto: their
// tags, and their paths where tags carry no grouping.
enum class CategoriesFrom { kAuto, kTags, kPaths };

// KORVEL_CONFIRM: which operation calls the person confirms before they are
// sent: none, those that may destroy, or all that may change data.
enum class ConfirmFrom { kNone, kDestructive, kWrites };

struct OAuth {
  std::string token_url;      // KORVEL_OAUTH_TOKEN_URL; empty: the description's
  std::string client_id;      // KORVEL_OAUTH_CLIENT_ID; empty: OAuth is off
  std::string client_secret;  // KORVEL_OAUTH_CLIENT_SECRET
  std::string scopes;         // KORVEL_OAUTH_SCOPES, space-separated
  std::string audience;       // KORVEL_OAUTH_AUDIENCE
  // KORVEL_OAUTH_CLIENT_AUTH=body: the client authenticates in the request
  // body instead of by HTTP Basic.
  bool auth_in_body = false;

  bool enabled() const { return !client_id.empty(); }
};

struct Config {
  // KORVEL_API_URL: base URL of the upstream API (scheme, host, port and an
  // optional path prefix), exactly as configured (a trailing "/" stays).
  // Empty only when description_url is set and KORVEL_API_URL is not: the base then
  // comes from the description's servers.
  std::string api_base_url;
  // KORVEL_SPEC_URL: where the description is read from (an http(s) URL, a
  // file: URL or a path). Empty: api_base_url followed by "/openapi.json".
  std::string description_url;
  // KORVEL_API_TOKEN: sent as "Authorization: Bearer <token>" with every
  // operation request. Empty: none.
  std::string api_token;
  // KORVEL_API_HEADERS: fixed header fields for every operation request, and
  // for the description fetch when the description shares the API's origin.
  Headers api_headers;
  // KORVEL_SPEC_HEADERS: fixed header fields for the description fetch.
  Headers description_headers;
  // KORVEL_MAX_RESPONSE_BYTES: the most bytes of an operation's response
  // body (after decoding) that are read; a longer body fails the call.
  std::size_t max_response_bytes = kDefaultMaxResponseBytes;
  // KORVEL_MAX_DESCRIPTION_BYTES: the most bytes of a fetched description.
  std::size_t max_description_bytes = kDefaultMaxDescriptionBytes;
  // KORVEL_MAX_LINE_BYTES: the longest input line (one JSON-RPC message),
  // its "\n" not counted; a longer one is answered as unparsable.
  std::size_t max_line_bytes = kDefaultMaxLineBytes;
  // KORVEL_MAX_RESULT_BYTES: the most bytes of text an operation's result
  // carries; a larger one is shortened, with a note on what was left out.
  std::size_t max_result_bytes = kDefaultMaxResultBytes;
  // KORVEL_CALL_TIMEOUT: how long an operation call may run before it is
  // cancelled and answered with a timeout error.
  std::chrono::seconds call_timeout{600};
  // KORVEL_RETRIES: how many times a 429 or 503 answer to a request of an
  // idempotent method is retried; 0: never.
  int retries = kDefaultRetries;
  // KORVEL_CALL_LOG: which operation calls get a log line.
  CallLog call_log = CallLog::kCalls;
  // KORVEL_CALL_TOOLS=split: readOperation and writeOperation in place of
  // callOperation.
  bool split_call_tools = false;
  // KORVEL_SCHEMA_REFS=inline: tool schemas without "$ref"/"definitions".
  bool inline_schema_refs = false;
  // KORVEL_TOOLS: categories and operation names (or aliases) listed as
  // native tools from the start; comma-separated, trimmed, empty ones
  // dropped.
  std::vector<std::string> pinned_tools;
  // KORVEL_CATEGORIES: auto (or unset, empty), tags or paths.
  CategoriesFrom categories_from = CategoriesFrom::kAuto;
  // KORVEL_INCLUDE and KORVEL_EXCLUDE: an operation is offered when it
  // matches one of include_rules (or there are none) and none of
  // exclude_rules; the others do not exist for the agent.
  std::vector<OperationRule> include_rules;
  std::vector<OperationRule> exclude_rules;
  // KORVEL_READ_ONLY=1: of those, only GET and HEAD operations, and those a
  // name: rule of include_rules matches, are offered.
  bool read_only = false;
  // KORVEL_CONFIRM: none (or unset, empty), destructive or writes.
  ConfirmFrom confirm = ConfirmFrom::kNone;
  // KORVEL_FETCH_TIMEOUT: how long one fetch of the description may take,
  // so that a slow upstream holds up neither start-up nor the reconciler.
  std::chrono::seconds fetch_timeout{5};

  // OAuth 2.0 client credentials (KORVEL_OAUTH_*): operation requests carry
  // a token from the token endpoint instead of a fixed one.
  OAuth oauth;
  // KORVEL_API_KEY: one key, placed as the description's apiKey security
  // scheme says (header, query or cookie). Empty: none.
  std::string api_key;
  // KORVEL_API_KEY_SCHEME: which apiKey scheme the key is for, when the
  // description has several. Empty: the only one.
  std::string api_key_scheme;
  // KORVEL_API_QUERY: fixed query fields (name, value) for every operation
  // request, added after the operation's own.
  QueryFields api_query;
  // KORVEL_HTTP_FORWARD_HEADERS: with --http, fields of the MCP request
  // carrying a tool call whose values go with that call's operation
  // requests: (inbound name, upstream name).
  ForwardedFields forward_headers;

  // Fails with "KORVEL_API_URL must not be empty" when api_base_url is
  // empty and no description_url stands in for it.
  Result<void> Validate() const;
  // The header fields of an operation request: the token's Authorization
  // field first, then api_headers.
  Headers OperationHeaders() const;
};

// Reads the KORVEL_* variables. KORVEL_API_URL unset or empty gives the
// default, unless KORVEL_SPEC_URL is set; a set value is used exactly as set:
// not trimmed, not validated as a URL. Fails with "KORVEL_API_TOKEN must be
// one line" for a token holding a line break or NUL, and with
// "KORVEL_API_HEADERS line %d: expected \"Name: value\"" (likewise
// KORVEL_SPEC_HEADERS) for a malformed line, and with "%s must be a
// positive whole number of bytes" (the variable's name) for a size limit
// that is not one; the texts never hold a value.
// KORVEL_MAX_RESULT_BYTES unset or empty gives 60000; anything but a whole
// number from 1024 to 16777216 fails with "KORVEL_MAX_RESULT_BYTES must be a
// whole number of bytes from 1024 to 16777216".
// KORVEL_CALL_TIMEOUT unset or empty gives 600; anything but a whole number
// of seconds from 1 to 86400 fails with "KORVEL_CALL_TIMEOUT must be a whole
// number of seconds from 1 to 86400".
// KORVEL_RETRIES unset or empty gives 2; anything but a whole number from 0
// to 10 fails with "KORVEL_RETRIES must be a whole number from 0 to 10".
// KORVEL_CALL_LOG is "calls" (or unset, empty), "off" or "writes", else
// fails with "KORVEL_CALL_LOG must be off, calls or writes".
// KORVEL_CALL_TOOLS is "single" (or unset, empty) or "split", else fails with
// "KORVEL_CALL_TOOLS must be single or split"; KORVEL_SCHEMA_REFS is "keep"
// (or unset, empty) or "inline", else "KORVEL_SCHEMA_REFS must be keep or
// inline"; KORVEL_CATEGORIES is "auto" (or unset, empty), "tags" or "paths",
// else "KORVEL_CATEGORIES must be auto, tags or paths".
// KORVEL_INCLUDE and KORVEL_EXCLUDE fail as ParseOperationRules says;
// KORVEL_READ_ONLY is "0" (or unset, empty) or "1", else fails with
// "KORVEL_READ_ONLY must be 0 or 1"; KORVEL_CONFIRM is "none" (or unset,
// empty), "destructive" or "writes", else "KORVEL_CONFIRM must be none,
// destructive or writes".
// KORVEL_FETCH_TIMEOUT unset or empty gives 5; anything but a whole number
// of seconds from 1 to 600 fails with "KORVEL_FETCH_TIMEOUT must be a whole
// number of seconds from 1 to 600".
//
// KORVEL_OAUTH_CLIENT_ID and KORVEL_OAUTH_CLIENT_SECRET go together ("... must
// be set together"); with KORVEL_API_TOKEN they fail with "KORVEL_API_TOKEN
// and KORVEL_OAUTH_CLIENT_ID are both set: use one of them".
// KORVEL_OAUTH_CLIENT_AUTH is "basic" (or unset) or "body". KORVEL_API_QUERY
// fails with "KORVEL_API_QUERY line %d: expected \"name=value\"", and
// KORVEL_HTTP_FORWARD_HEADERS with "KORVEL_HTTP_FORWARD_HEADERS line %d:
// expected \"Inbound-Name: Upstream-Name\"", or, for a mapping of
// Authorization while KORVEL_HTTP_TOKEN is set, with a text saying that
// field authenticates korvel-mcp itself.
Result<Config> Load();

// The call timeout in text: a whole number of seconds from 1 to 86400,
// digits only. Fails with the message Load gives.
Result<std::chrono::seconds> ParseCallTimeout(std::string_view text);

// Reads header fields, one "Name: value" per line (LF or CRLF). Blank lines
// are skipped; the value is trimmed of spaces and tabs and may hold commas.
// A line without ":", a name that is not a header token, or a value holding
// a control character fails with "line %d: expected \"Name: value\"".
Result<Headers> ParseHeaderLines(std::string_view text);

// Reads query fields, one "name=value" per line (LF or CRLF): blank lines
// are skipped, the name is trimmed of spaces and tabs, the value is kept as
// written. A line without "=", an empty name, or a control character fails
// with "line %d: expected \"name=value\"".
Result<QueryFields> ParseQueryLines(std::string_view text);

// Reads forwarded fields, one "Inbound-Name: Upstream-Name" per line; both
// must be header tokens. Fails with "line %d: expected \"Inbound-Name:
// Upstream-Name\"".
Result<ForwardedFields> ParseForwardLines(std::string_view text);

}  // namespace korvel::config
