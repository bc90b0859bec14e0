// API description loading: fetches the upstream's OpenAPI document (JSON or
// YAML) and turns every GET, POST, PUT, PATCH and DELETE operation in it into
// a ToolSpec with a self-contained JSON input schema.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_client.h"
#include "specloader/tool_spec.h"
#include "util/error.h"

namespace korvel::specloader {

// The document's URL: base_url with every trailing "/" removed, then
// "/openapi.json". Plain text concatenation; the base URL is not parsed.
std::string DocumentURL(std::string_view base_url);

// The overall limit of the client that fetches the description: a slow
// upstream must not hold up start-up or the reconciler for longer than this.
inline constexpr std::chrono::seconds kFetchTimeout{5};

// GETs DocumentURL(base_url) through client and returns the body bytes
// exactly as received; korvel-mcp hands in a client of the fetch's own,
// built with kFetchTimeout. Fails with "fetch %s: %w" (no response),
// "fetch %s: status %s" (any status but 200, with the status text as sent,
// also when its body then broke off) or "read %s: %w" (the body of a 200
// could not be read); %s is the URL with its password, if any, shown as
// "***".
Result<std::string> FetchRaw(http::HttpClient& client, const std::string& base_url);

// FetchRaw, then Parse: a LoadedSpec holding the specs and the raw bytes. Parse
// errors are returned unchanged, without the URL.
Result<LoadedSpec> FetchFrom(http::HttpClient& client, const std::string& base_url);

// The specs of a document, by path in byte order and then by method in the
// order GET, POST, PUT, PATCH, DELETE. Empty input, or a document without
// "paths", gives an empty list. Fails as a whole, never with a partial list:
// "parse spec: %w" (neither JSON nor YAML), "normalize spec: %w" (NaN or
// infinite numbers, non-scalar mapping keys), "decode spec: %w" (a field of
// the wrong JSON kind, a top level that is not an object) or "build schema
// for %s %s: %w" (method, path).
//
// Schema fragments are written in one canonical form: compact, object keys
// in ascending byte order at every depth, <, > and & escaped as \u003c,
// \u003e and \u0026, integers in decimal and other numbers in the shortest
// ECMAScript form (1.0 reads back as 1, 1e21 as 1e+21).
Result<std::vector<ToolSpec>> Parse(std::string_view bytes);

}  // namespace korvel::specloader
